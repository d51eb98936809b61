#ifndef DADAZ_REMOTE_REGISTER_CLASSES_H_
#define DADAZ_REMOTE_REGISTER_CLASSES_H_

namespace dadaz::remote {

// Registers the remote components under their ProgIDs: "RDS.DataSpace" (DataSpace),
// "DADAZObject.DADAZProxy" (ObjectProxy) and "VantorERP.ClientProxy" (ClientProxy). A program
// that links dadaz::remote has them registered before main runs; calling this again restores
// them after a program replaced or removed them. Safe from any thread.
void RegisterRemoteClasses();

}  // namespace dadaz::remote

#endif  // DADAZ_REMOTE_REGISTER_CLASSES_H_
