/*
 * Decodes the C library's error text from the locale's encoding.
 */
#include "platform/ErrnoText.h"

#include <cstring>

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
