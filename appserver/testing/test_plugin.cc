// The test classes as a plugin of dadaz-appserver.
#include "dadaz/appserver/plugin_api.h"
#include "appserver/testing/test_classes.h"

DADAZ_APPSERVER_PLUGIN {
  dadaz::appserver::testing::RegisterTestClasses();
  return 0;
}
