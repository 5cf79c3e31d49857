/*
 * Now reads the time from services(), and Today is its date part. One process-wide mt19937_64,
 * first seeded from the system clock, feeds Rnd with values in [0, 1). SeedRandom makes the
 * sequence repeatable, while Randomize mixes the clock with random_device.
 */
#include "platform/ClockRandom.h"

#include "platform/Services.h"

#include <random>

namespace velomin::platform {
namespace {

std::mt19937_64& engine() {
    static std::mt19937_64 e(static_cast<quint64>(QDateTime::currentMSecsSinceEpoch()));
    return e;
}

}  // namespace

QDateTime Now() {
    return services().now();
}

QDate Today() {
    return Now().date();
}

void Randomize() {
    engine().seed(static_cast<quint64>(Now().toMSecsSinceEpoch()) ^ static_cast<quint64>(std::random_device{}()));
}

void SeedRandom(quint64 seed) {
    engine().seed(seed);
}

double Rnd() {
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine());
}

}  // namespace velomin::platform
