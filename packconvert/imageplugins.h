// SPDX-License-Identifier: MIT
#ifndef IMAGEPLUGINS_H
#define IMAGEPLUGINS_H

#include <QString>
#include <QStringList>

#include <optional>

// Qt's plugins, the image format plugins among them, hidden from here on:
// reading a PNG or BMP and writing a PNG need none of them, and the image
// library loads every format plugin the first time it is asked for any
// format, which costs more than converting a typical pack. Putting the paths
// back later would make Qt scan them again there and then, so a run that
// hides them leaves them hidden; a picture that needs a plugin shows them
// for its own reading (ImagePluginsShown). Main thread only.
void hideImagePlugins();

// Shows the plugins that hideImagePlugins hid while it lives; does nothing
// when none are hidden.
class ImagePluginsShown
{
public:
    ImagePluginsShown();
    ~ImagePluginsShown();

    ImagePluginsShown(const ImagePluginsShown &) = delete;
    ImagePluginsShown &operator=(const ImagePluginsShown &) = delete;

private:
    bool shown = false;
};

// Why a picture that no format in view takes might still be one: a plugin
// the system could not load for want of a resource, where the image library
// only leaves its format out. Short of memory, ends the run
// (endForWantOfMemory); short of descriptors, gives the system's reason; a
// plugin that cannot be loaded for another reason (a broken one) is left
// out, as the image library does.
std::optional<QString> imagePluginsUnloadable();

#endif // IMAGEPLUGINS_H
