#include "ui/banner.h"

namespace keyharp {

void show_banner() {}

}  // namespace keyharp
