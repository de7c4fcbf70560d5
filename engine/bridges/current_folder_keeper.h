#pragma once
// Puts the process back in the folder it stood in when the keeper was made.
// The current folder is process-wide: a plug-in that moves it would move
// every later relative path of every thread. The folder is held open, so it
// is found again even when it was renamed meanwhile.
#include "host/platform/unique_fd.h"

namespace zenko {

class CurrentFolderKeeper {
 public:
  CurrentFolderKeeper();
  ~CurrentFolderKeeper();
  CurrentFolderKeeper(const CurrentFolderKeeper&) = delete;
  CurrentFolderKeeper& operator=(const CurrentFolderKeeper&) = delete;

 private:
  UniqueFd folder_;
};

}  // namespace zenko
