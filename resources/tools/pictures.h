#pragma once

#include <QImage>

// The large pictures: the splash screen and the banner of the about box.
namespace Pictures {
QImage splash();
QImage about();
}
