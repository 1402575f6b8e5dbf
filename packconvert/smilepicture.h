#ifndef SMILEPICTURE_H
#define SMILEPICTURE_H

#include <QImage>
#include <QString>

// Loads the smile picture, its format found from the file's content. Null
// when the file is missing, unreadable or in no format the image library
// knows. Leaves no setting of the process changed.
QImage loadSmilePicture(const QString &fileName);

#endif // SMILEPICTURE_H
