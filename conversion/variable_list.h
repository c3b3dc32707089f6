// The variable list: the converter's product.
#ifndef VARLOOM_CONVERSION_VARIABLE_LIST_H_
#define VARLOOM_CONVERSION_VARIABLE_LIST_H_

#include "conversion/line_table.h"
#include "text/bytes.h"

namespace varloom {

// Appends one line per selected record of |table| to |out|, in table order:
//
//   0000fe00,counter(2),0<CR><LF>
//
// the address as 8 lower-case hexadecimal digits, a comma, the name from its
// second byte up to the first byte below 20 or above 7F (hex), the type code
// in decimal between parentheses, ",0" and CR LF. No header, no trailer;
// nothing at all when no record is selected.
void format_variable_list(const LineTable& table, Bytes* out);

}  // namespace varloom

#endif  // VARLOOM_CONVERSION_VARIABLE_LIST_H_
