#include "host/warmup/warmup_image.h"
