#ifndef TOOLS_DADAZ_DEMO_DATA_H_
#define TOOLS_DADAZ_DEMO_DATA_H_

#include <string>

namespace dadaz::cli {

// The demo's users. Their passwords are drawn at random for each run and live only in memory.
struct DemoAccounts {
  std::string AliceId = "demo-alice";
  std::string AlicePassword;
  std::string RootId = "demo-root";
  std::string RootPassword;
};

// Puts the demo's users and rights into the database at path (created when missing): demo-alice
// holds SALES.VIEW and SALES.EDIT but not SALES.DELETE (a key answered with a rights text), and
// ORDERS.BROWSE but not ORDERS.EXPORT (a key answered with a bit mask); demo-root holds all rights.
// Demo users already there get new passwords; nothing else in the database is touched.
DemoAccounts SeedDemoDatabase(const std::string& path);

}  // namespace dadaz::cli

#endif  // TOOLS_DADAZ_DEMO_DATA_H_
