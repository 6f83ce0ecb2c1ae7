#include "ui/controls.h"

#include "ui/control_registry_qt.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QWidget>

#include <array>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

namespace keyharp {
namespace {

enum class Property { left, visible };

constexpr std::size_t control_count = 1;

std::size_t index_of(Control control)
{
    return static_cast<std::size_t>(control);
}

// One caller waiting for the main thread: finished once the change has been
// made or dropped unmade.
class Ticket {
public:
    void finish()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_changed_.notify_all();
    }

    void wait()
    {
        std::unique_lock lock(mutex_);
        done_changed_.wait(lock, [this] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
};

struct Slot {
    int left = 0;
    bool visible = true;
    QWidget* widget = nullptr;
};

struct Registry {
    std::mutex mutex;
    std::array<Slot, control_count> controls;
    // Receives the changes on the main thread. Only deleted by the main thread
    // after it was taken out of here under the lock, so a caller holding the
    // lock may post to it. Deleting it drops the changes still queued for it,
    // which releases their callers.
    QObject* host = nullptr;
};

// Never destroyed: a detached thread may still store a value while the
// process runs its exit handlers.
Registry& registry()
{
    static auto* const instance = new Registry;
    return *instance;
}

QEvent::Type change_event_type()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

class ChangeEvent : public QEvent {
public:
    ChangeEvent(Control control, Property property, std::shared_ptr<Ticket> ticket)
        : QEvent(change_event_type()), control_(control), property_(property), ticket_(std::move(ticket))
    {
    }

    ChangeEvent(const ChangeEvent&) = delete;
    ChangeEvent& operator=(const ChangeEvent&) = delete;

    // Qt deletes the event after delivering it, and also unhandled when the
    // receiver goes away first; either way the caller may go on.
    ~ChangeEvent() override { ticket_->finish(); }

    Control control() const { return control_; }
    Property property() const { return property_; }

private:
    Control control_;
    Property property_;
    std::shared_ptr<Ticket> ticket_;
};

// Main thread. Brings the widget in line with the slot's value.
void apply(const Slot& slot, Property property)
{
    if (slot.widget == nullptr)
        return;
    switch (property) {
    case Property::left:
        slot.widget->move(slot.left, slot.widget->y());
        slot.widget->update();
        break;
    case Property::visible:
        slot.widget->setVisible(slot.visible);
        break;
    }
}

// Main thread. Makes the control match the stored value; the latest stored
// value wins when several changes were queued.
void carry_out(Control control, Property property)
{
    Slot slot;
    {
        Registry& reg = registry();
        std::lock_guard lock(reg.mutex);
        slot = reg.controls[index_of(control)];
    }
    apply(slot, property);
}

class ChangeHost : public QObject {
public:
    bool event(QEvent* event) override
    {
        if (event->type() != change_event_type())
            return QObject::event(event);
        const auto* change = static_cast<ChangeEvent*>(event);
        // The event was made under the registry's lock, and Qt's queue hands
        // it over with locks of its own that the thread sanitizer cannot see:
        // read it under the same lock, which orders the read for every tool.
        Slot slot;
        Property property;
        {
            Registry& reg = registry();
            std::lock_guard lock(reg.mutex);
            property = change->property();
            slot = reg.controls[index_of(change->control())];
        }
        apply(slot, property);
        return true;
    }
};

template <typename Store>
void change(Control control, Property property, Store store)
{
    Registry& reg = registry();
    std::shared_ptr<Ticket> ticket;
    {
        std::lock_guard lock(reg.mutex);
        store(reg.controls[index_of(control)]);
        if (reg.host == nullptr || reg.controls[index_of(control)].widget == nullptr)
            return;
        if (reg.host->thread() != QThread::currentThread()) {
            ticket = std::make_shared<Ticket>();
            QCoreApplication::postEvent(reg.host, new ChangeEvent(control, property, ticket));
        }
    }
    if (ticket)
        ticket->wait();
    else
        carry_out(control, property);
}

}  // namespace

void set_control_left(Control control, int left)
{
    change(control, Property::left, [left](Slot& slot) { slot.left = left; });
}

void set_control_visible(Control control, bool visible)
{
    change(control, Property::visible, [visible](Slot& slot) { slot.visible = visible; });
}

void attach_control(Control control, QWidget* widget)
{
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    if (reg.host == nullptr)
        reg.host = new ChangeHost;
    Slot& slot = reg.controls[index_of(control)];
    slot.widget = widget;
    slot.left = widget->x();
    slot.visible = !widget->isHidden();
}

void detach_controls()
{
    Registry& reg = registry();
    QObject* host = nullptr;
    {
        std::lock_guard lock(reg.mutex);
        host = std::exchange(reg.host, nullptr);
        for (Slot& slot : reg.controls)
            slot.widget = nullptr;
    }
    // Drops the changes still queued for it, which releases their callers.
    delete host;
}

}  // namespace keyharp
