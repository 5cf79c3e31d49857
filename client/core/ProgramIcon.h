// The program icon: drawn here so that the client carries no image files.
#pragma once

#include <QIcon>

namespace velomin {

QIcon ProgramIcon();

}  // namespace velomin
