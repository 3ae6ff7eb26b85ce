// The pictures of the main window's tool buttons (24 x 24) and the program's
// icon, drawn when the program starts.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace qm {

enum class ToolPicture { Record, Pause, Stop, Play, Options, Help, Homepage };

QIcon ToolPictureIcon(ToolPicture picture);

// The program's icon at size x size pixels.
QPixmap ProgramIcon(int size);

} // namespace qm
