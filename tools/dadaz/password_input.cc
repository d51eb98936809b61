#include "tools/dadaz/password_input.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "private_server/password.h"
#include "tools/dadaz/cli_error.h"

namespace dadaz::cli {

namespace {

// Echo off for the life of the object, restored also when reading fails.
class NoEcho {
 public:
  NoEcho() {
    if (tcgetattr(STDIN_FILENO, &m_Saved) != 0) return;
    termios quiet = m_Saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    m_On = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  ~NoEcho() {
    if (m_On) tcsetattr(STDIN_FILENO, TCSANOW, &m_Saved);  // type-ahead for the next prompt stays
  }
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;

 private:
  termios m_Saved{};
  bool m_On = false;
};

std::string ReadLine(bool& ok) {
  std::string line;
  ok = static_cast<bool>(std::getline(std::cin, line));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string Prompt(const std::string& prompt) {
  bool ok = false;
  std::string line;
  {
    // Echo goes off before the prompt shows, so that nothing typed in answer to it is echoed or
    // flushed away.
    const NoEcho quiet;
    std::fprintf(stderr, "%s: ", prompt.c_str());
    std::fflush(stderr);
    line = ReadLine(ok);
  }
  std::fputc('\n', stderr);
  if (!ok) Fail("no password was given");
  return line;
}

}  // namespace

std::string ReadPassword(const std::string& prompt, bool confirm) {
  std::string password;
  if (isatty(STDIN_FILENO)) {
    password = Prompt(prompt);
    if (confirm) {
      std::string again = Prompt("again");
      const bool same = again == password;
      private_server::Wipe(again);
      if (!same) {
        private_server::Wipe(password);
        Fail("the two passwords differ");
      }
    }
  } else {
    bool ok = false;
    password = ReadLine(ok);
    if (!ok) Fail("no password on standard input");
  }
  if (password.empty()) Fail("the password is empty");
  if (password.size() > private_server::kMaxPasswordBytes) {
    private_server::Wipe(password);
    Fail("the password is longer than 4096 bytes");
  }
  return password;
}

}  // namespace dadaz::cli
