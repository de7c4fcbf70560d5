#include "engine/bridges/current_folder_keeper.h"

#include <fcntl.h>
#include <unistd.h>

namespace zenko {

// O_PATH needs no read permission on the folder and still serves fchdir.
CurrentFolderKeeper::CurrentFolderKeeper() : folder_(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {}

CurrentFolderKeeper::~CurrentFolderKeeper() {
  if (folder_) (void)fchdir(folder_.get());
}

}  // namespace zenko
