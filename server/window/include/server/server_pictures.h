// The price server's pictures, drawn in code: the program's icon (window and tray) and the images
// btnBackUpProgress steps through while a backup runs. GUI thread only (they paint pixmaps).
#pragma once

#include <QIcon>

namespace tessaro {

// A blue tile with a rising price line.
[[nodiscard]] QIcon serverIcon();

// Image `index` (0 to kBackupImageCount - 1) of the backup animation: a disk whose sector grows step by
// step; an empty icon for kNoBackupImage.
[[nodiscard]] QIcon backupProgressImage(int index);

}  // namespace tessaro
