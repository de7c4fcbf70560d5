#include "host/archive/extract_archive.h"
