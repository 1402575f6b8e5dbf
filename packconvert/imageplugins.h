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

// Why a picture that no format in view takes might still be one: the image
// library leaves out, without a word, a plugin it could not load, and the
// loader needs a descriptor and room for the plugin and its libraries. With
// no room, ends the run (endForWantOfMemory); with no descriptor, gives the
// system's reason.
std::optional<QString> imagePluginsUnloadable();

#endif // IMAGEPLUGINS_H
