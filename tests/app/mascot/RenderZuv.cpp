// Draws the mascot with our own artwork into a PNG: the neutral pose unless pose values are given.
// Usage: zendry-render-zuv OUT.png SIDE [dark] [field=value ...]
// Resources/Zuv.png is this tool's output at 512 with no pose values.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>

#include "app/mascot/Zuv.hpp"

// Exit status 2 means the arguments were refused, 1 that the PNG could not be written. Drawing
// starts after the last argument has been read, so a bad one leaves no output behind.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: zendry-render-zuv OUT.png SIDE [dark] [field=value ...]\n";
        return 2;
    }
    // No display is needed to draw into an image.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // atoi gives 0 for text that is no number, so "abc" is refused by the same range check as 0
    // itself.
    const int side = std::atoi(argv[2]);
    if (side <= 0 || side > 8192) {
        std::cerr << "side must be between 1 and 8192\n";
        return 2;
    }
    zendry::PipPose pose;
    // Maps each command-line name to a pointer to the member it sets. A pose field left out of
    // this table is reported as unknown.
    const std::map<std::string, double zendry::PipPose::*> fields{
        {"angle", &zendry::PipPose::angle},       {"x", &zendry::PipPose::x},
        {"y", &zendry::PipPose::y},               {"scaleX", &zendry::PipPose::scaleX},
        {"scaleY", &zendry::PipPose::scaleY},     {"lookX", &zendry::PipPose::lookX},
        {"eyeOpen", &zendry::PipPose::eyeOpen},   {"leftWing", &zendry::PipPose::leftWing},
        {"rightWing", &zendry::PipPose::rightWing}, {"beakOpen", &zendry::PipPose::beakOpen},
        {"brow", &zendry::PipPose::brow},         {"lookY", &zendry::PipPose::lookY},
        {"leftBrow", &zendry::PipPose::leftBrow}, {"browKnit", &zendry::PipPose::browKnit}};
    bool dark = false;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "dark") {
            dark = true;
            continue;
        }
        // An argument without '=' goes straight to end(), so eq + 1 below is reached only with a
        // real position. For "angle=8", eq is 5 and atof reads "8".
        const auto eq = arg.find('=');
        const auto field = eq == std::string::npos ? fields.end() : fields.find(arg.substr(0, eq));
        if (field == fields.end()) {
            std::cerr << "unknown pose value: " << arg << "\n";
            return 2;
        }
        pose.*(field->second) = std::atof(arg.c_str() + eq + 1);
    }
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before the bird is drawn over it.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter painter(&image);
        zendry::zuv::paint(painter, QRectF(0, 0, side, side), side, pose, zendry::PipArtworkStyle::articulated, 1.0,
                           dark, QImage());
    }
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::cerr << "cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
