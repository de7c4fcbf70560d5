#include "host/platform/fd_io.h"
