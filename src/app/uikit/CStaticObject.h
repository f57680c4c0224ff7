#pragma once

// Marks a class that has exactly one process-wide instance.
template <typename T>
class CStaticObject {
protected:
    CStaticObject() = default;
    ~CStaticObject() = default;
};
