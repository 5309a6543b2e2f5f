#pragma once
// Root of every object the framework creates by name and deletes through a
// base pointer: bricks hand out objects whose real class the caller never sees.
class CObject {
public:
    CObject() = default;
    CObject(const CObject&) = default;
    CObject& operator=(const CObject&) = default;
    virtual ~CObject() = default;
};
