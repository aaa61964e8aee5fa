#include "downloading/figures.h"
