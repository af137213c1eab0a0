/*
 * Appends one indented label line: two blanks, label, newline.
 */
#include "output/label_line.h"

namespace sorvik {

void writeLabelLine(std::string& out, std::string_view label) {
  out += "  ";
  out += label;
  out += '\n';
}

}  // namespace sorvik
