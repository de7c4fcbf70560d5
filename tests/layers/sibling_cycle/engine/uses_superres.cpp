#include "superres/upscale_job.h"
