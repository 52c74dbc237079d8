// Measures of pictures for the tests that compare what the windows show.
#pragma once

#include <QImage>

#include <cstdlib>

namespace qvol::test {

// Mean absolute difference per colour channel of two pictures of one size,
// 0..255.
inline double Difference(const QImage &a, const QImage &b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

// How much a picture changes from one pixel to the next, per pixel (the mean
// squared step of brightness between neighbours): a sharp edge makes one big
// step, a blurred one several small ones, so a picture scaled up scores
// lower than the same picture drawn at the larger size.
inline double EdgeEnergy(const QImage &img)
{
    auto luma = [&img](int x, int y) {
        const QRgb c = img.pixel(x, y);
        return 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c);
    };
    double sum = 0;
    for (int y = 0; y + 1 < img.height(); ++y)
        for (int x = 0; x + 1 < img.width(); ++x) {
            const double here = luma(x, y), right = luma(x + 1, y) - here, below = luma(x, y + 1) - here;
            sum += right * right + below * below;
        }
    return sum / (double(img.width()) * img.height());
}

} // namespace qvol::test
