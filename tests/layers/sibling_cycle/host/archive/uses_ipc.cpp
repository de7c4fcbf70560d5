#include "host/ipc/frame_io.h"
