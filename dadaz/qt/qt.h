#ifndef DADAZ_QT_QT_H_
#define DADAZ_QT_QT_H_

// The Qt desktop layer: link dadaz::qt (find_package(dadaz COMPONENTS qt), or pkg-config dadaz-qt).
#include "dadaz/qt/cell_text.h"
#include "dadaz/qt/cursor_table_model.h"
#include "dadaz/qt/qt_host.h"
#include "dadaz/qt/qt_text.h"

#endif  // DADAZ_QT_QT_H_
