#include "driver.h"

#include <QCoreApplication>

namespace {

// The documented exit codes; 2 is not used.
int exitCodeOf(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Converted:
    case Outcome::HelpShown:
        return 0;
    case Outcome::PictureUnusable:
        return 1;
    case Outcome::DocumentUnwritable:
    case Outcome::WriteFailed:
        return 3;
    case Outcome::ListUnreadable:
        return 4;
    case Outcome::EmptyPackName:
        return 5;
    }
    return 3;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    return exitCodeOf(runPackConvert(QCoreApplication::arguments()));
}
