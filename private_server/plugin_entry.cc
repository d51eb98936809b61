// The entry point of the private server as a plugin of dadaz-appserver (built into the plugin
// only, so that programs linking the server library keep the name free for their own plugins).
// The database comes from $DADAZ_PRIVATE_DB; without it the plugin refuses and the host does not
// start, rather than serving log-ons that can only fail.
#include "dadaz/appserver/plugin_api.h"
#include "private_server/private_server.h"

DADAZ_APPSERVER_PLUGIN { return dadaz_private_server_register(nullptr); }
