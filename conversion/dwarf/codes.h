// The codes of DWARF (versions 2 to 5 and the GNU extensions that
// compilers write) that the member reader and its tests use: every layer
// of conversion/dwarf/ takes them from here.
#ifndef VARLOOM_CONVERSION_DWARF_CODES_H_
#define VARLOOM_CONVERSION_DWARF_CODES_H_

#include <cstdint>

namespace varloom {

// DW_TAG_*
constexpr uint32_t kTagArray = 0x01, kTagClass = 0x02, kTagEnumeration = 0x04, kTagMember = 0x0d,
                   kTagPointer = 0x0f, kTagCompileUnit = 0x11, kTagStructure = 0x13,
                   kTagSubroutine = 0x15, kTagTypedef = 0x16, kTagUnion = 0x17, kTagVariant = 0x19,
                   kTagInheritance = 0x1c, kTagSubrange = 0x21, kTagBase = 0x24, kTagConst = 0x26,
                   kTagEnumerator = 0x28, kTagSubprogram = 0x2e, kTagVariantPart = 0x33,
                   kTagVariable = 0x34, kTagVolatile = 0x35, kTagRestrict = 0x37,
                   kTagInterface = 0x38, kTagNamespace = 0x39, kTagAtomic = 0x47;

// DW_AT_*
constexpr uint32_t kAtSibling = 0x01, kAtLocation = 0x02, kAtName = 0x03, kAtOrdering = 0x09,
                   kAtByteSize = 0x0b, kAtBitOffset = 0x0c, kAtBitSize = 0x0d, kAtLanguage = 0x13,
                   kAtLowerBound = 0x22, kAtProducer = 0x25, kAtBitStride = 0x2e,
                   kAtUpperBound = 0x2f, kAtAbstractOrigin = 0x31, kAtArtificial = 0x34,
                   kAtCount = 0x37, kAtDataMemberLocation = 0x38, kAtDeclaration = 0x3c,
                   kAtEncoding = 0x3e, kAtExternal = 0x3f, kAtSpecification = 0x47, kAtType = 0x49,
                   kAtByteStride = 0x51, kAtSignature = 0x69, kAtDataBitOffset = 0x6b,
                   kAtLinkageName = 0x6e, kAtStrOffsetsBase = 0x72, kAtAddrBase = 0x73,
                   kAtMipsLinkageName = 0x2007, kAtGnuAddrBase = 0x2133;

// DW_FORM_*
constexpr uint32_t kFormAddr = 0x01, kFormBlock2 = 0x03, kFormBlock4 = 0x04, kFormData2 = 0x05,
                   kFormData4 = 0x06, kFormData8 = 0x07, kFormString = 0x08, kFormBlock = 0x09,
                   kFormBlock1 = 0x0a, kFormData1 = 0x0b, kFormFlag = 0x0c, kFormSdata = 0x0d,
                   kFormStrp = 0x0e, kFormUdata = 0x0f, kFormRefAddr = 0x10, kFormRef1 = 0x11,
                   kFormRef2 = 0x12, kFormRef4 = 0x13, kFormRef8 = 0x14, kFormRefUdata = 0x15,
                   kFormIndirect = 0x16, kFormSecOffset = 0x17, kFormExprloc = 0x18,
                   kFormFlagPresent = 0x19, kFormStrx = 0x1a, kFormAddrx = 0x1b,
                   kFormRefSup4 = 0x1c, kFormStrpSup = 0x1d, kFormData16 = 0x1e,
                   kFormLineStrp = 0x1f, kFormRefSig8 = 0x20, kFormImplicitConst = 0x21,
                   kFormLoclistx = 0x22, kFormRnglistx = 0x23, kFormRefSup8 = 0x24,
                   kFormStrx1 = 0x25, kFormStrx2 = 0x26, kFormStrx3 = 0x27, kFormStrx4 = 0x28,
                   kFormAddrx1 = 0x29, kFormAddrx2 = 0x2a, kFormAddrx3 = 0x2b, kFormAddrx4 = 0x2c,
                   kFormGnuAddrIndex = 0x1f01, kFormGnuStrIndex = 0x1f02, kFormGnuRefAlt = 0x1f20,
                   kFormGnuStrpAlt = 0x1f21;

// DW_OP_* of the locations read.
constexpr uint8_t kOpAddr = 0x03, kOpPlusUconst = 0x23, kOpAddrx = 0xa1, kOpGnuAddrIndex = 0xfb;

// DW_UT_* of DWARF 5 unit headers; 0x80 to 0xff are the vendors'.
constexpr uint8_t kUnitCompile = 1, kUnitType = 2, kUnitPartial = 3, kUnitSkeleton = 4,
                  kUnitSplitCompile = 5, kUnitSplitType = 6, kUnitLowVendor = 0x80;

// DW_ORD_*
constexpr uint8_t kOrderRowMajor = 0, kOrderColumnMajor = 1;

// DW_ATE_* of the base types whose kind has a type code of its own.
constexpr uint8_t kEncodingFloat = 0x04, kEncodingSigned = 0x05, kEncodingSignedChar = 0x06;

}  // namespace varloom

#endif  // VARLOOM_CONVERSION_DWARF_CODES_H_
