/*
 * Defines the one ReaderLink object that the link's modules share.
 */
#include "link/reader_link.h"

ReaderLink reader_link;
