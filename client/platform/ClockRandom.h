// The clock and the random source, replaceable so that tests can fix them.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace velomin::platform {

QDateTime Now();
QDate Today();

// Re-seeds the random source from the clock.
void Randomize();
// Seeds it with a fixed value (tests).
void SeedRandom(quint64 seed);
// A random number in [0, 1).
double Rnd();

}  // namespace velomin::platform
