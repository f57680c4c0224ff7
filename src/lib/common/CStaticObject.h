#pragma once

// Marks a class of which the program keeps exactly one process-wide instance. It adds nothing.
template <typename T>
class CStaticObject {
protected:
    CStaticObject() = default;
    ~CStaticObject() = default;
};
