/* Variables of every base type kind, for the type codes that varloom.def's
   F:, D: and I: lines give by the debug information's encodings. Without
   the C library's headers, so that every toolchain (also -nostdlib) builds
   them. */
typedef signed char int8;
typedef short int16;
typedef int int32;
typedef unsigned char uint8;
typedef unsigned short uint16;
typedef unsigned int uint32;
typedef float real32;
typedef real32 gain_t; /* a chain of typedefs to a float */
typedef const volatile gain_t reading_t;

enum level { kLow = -1, kMid, kHigh };       /* signed values */
enum mask { kBitA = 1u, kBitB = 0x80000000u }; /* an unsigned underlying type */
enum __attribute__((packed)) small { kOne = 1 }; /* 1 byte, unsigned char beneath */

struct pid {
  float kp, ki, kd;
  double integral;
  int16 limit;
  int8 trim;
  uint8 flags;
  _Bool enabled;
};

struct sample {
  reading_t value;
  enum level level;
  long long ticks; /* 8 bytes: no signed code of its own */
  char tag;        /* signed on x86, unsigned on ARM by default */
};

float speed_ratio = 1.5f;
double total = 2.5;
long double precise = 3.5L; /* 12 bytes on i386, 8 on ARM */
int8 s8 = -1;
int16 s16 = -2;
int32 s32 = -3;
uint8 u8 = 1;
uint16 u16 = 2;
uint32 u32 = 3;
char plain = 'a';
signed char schar = -4;
unsigned char uchar = 4;
_Bool flag = 1;
enum level level = kLow;
enum mask mask = kBitB;
enum small small = kOne;
gain_t gain = 0.5f;
volatile float sensor = 0.25f;
const float scale = 2.0f;
float curve[4] = {1, 2, 3, 4};
double history[2][2];
int16 offsets[3] = {-1, 0, 1};
struct pid pid = {1, 2, 3, 4, 5, -6, 7, 1};
struct sample samples[2];
float* pointer = &speed_ratio;

/* Linked alone (the end-to-end cases' files) it needs an entry of its own. */
#ifdef KINDS_MAIN
int main(void) { return samples[0].tag + s8; }
#endif
