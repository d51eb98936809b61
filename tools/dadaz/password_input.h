#ifndef TOOLS_DADAZ_PASSWORD_INPUT_H_
#define TOOLS_DADAZ_PASSWORD_INPUT_H_

#include <string>

namespace dadaz::cli {

// Reads a password: at a terminal from a prompt on standard error with echo turned off (asked
// twice when confirm is set, and refused unless both agree); otherwise the first line of standard
// input, without its line end. Passwords never come from the command line, where every user of
// the machine can read them. An empty password, or none at all, raises kErrCommand.
std::string ReadPassword(const std::string& prompt, bool confirm);

}  // namespace dadaz::cli

#endif  // TOOLS_DADAZ_PASSWORD_INPUT_H_
