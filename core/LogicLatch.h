#pragma once
// Watches value 0 of the station's digital input card (slot 16) for one
// edge: armed by reset, tripped by the edge, then disarmed until the next
// reset. isTripped tells a trip once.
#include "core/CObject.h"

class BaseComponent;

class LogicLatch : public CObject {
public:
    static constexpr int inputCardSlot = 16;
    enum Edge { rising = 0, falling = 1 };

    LogicLatch();
    // Forgets the last level, clears a trip and arms when the card exists.
    void reset();
    void setEdge(int newEdge) { edge = newEdge; }
    // Samples the card (command 0, then value 0) while armed.
    void update();
    // 1 once per trip (the flag is cleared), else 0.
    int isTripped();
    void disable() { armed = 0; }

private:
    BaseComponent* component = nullptr; // not owned
    int edge = rising;
    int previousLevel = -1;
    int tripped = 0;
    int armed = 0;
};
