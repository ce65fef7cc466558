#pragma once
// Writes navigation map files: from a small text description (rv_mapwrite)
// and the demo installation's maps.
//
// Description, one entry per line ("#" starts a comment line, fields are
// separated by tabs):
//   panel   <colour> <width> <height>
//   picture <file>                      (appended to the picture block)
//   image   <top> <left> <width> <height> <arrow kind> <pen width> <pen colour> <picture flag> [<link>]
//   label   <top> <left> <width> <height> <caption> [<link> [<font size> [<font style> [<pen style>]]]]
// Colours are the platform's values (red in the low byte), decimal or 0x hex.

#include "platform/sys/error.h"

#include <QString>

class MapWriteError : public rv::Error {
public:
    using rv::Error::Error;
};

// The map file bytes of a description; relative picture files are read from
// base_dir. Raises MapWriteError naming the line.
QByteArray map_from_description(const QString& text, const QString& base_dir);

// Writes the demo maps into the folder (an installation's Map/): erp.map,
// the index map, 销售管理.map, the sales group's map it links to, and
// sys.map, the permission-management system's index map. Returns the files
// written.
QStringList write_demo_maps(const QString& folder);
