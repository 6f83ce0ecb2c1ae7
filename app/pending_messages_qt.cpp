/*
 * One pass of Qt's event processing, without waiting for new events.
 */
#include "app/pending_messages_qt.h"

#include <QCoreApplication>

namespace keyharp {

void process_pending_messages_qt() { QCoreApplication::processEvents(); }

}  // namespace keyharp
