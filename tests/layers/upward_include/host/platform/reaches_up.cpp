#include "host/util/crc32.h"
