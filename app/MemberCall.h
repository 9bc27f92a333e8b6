#pragma once

#include <utility>

// A member function as a plain function of its object, for tables of the
// window's handlers. The member keeps the type of the class that declares it,
// so that a member of one of the window's bases is called on that base. Kept
// as a pointer to a member of the window instead, the call moves the window's
// address to the base first, which GCC's undefined-behaviour checker takes for
// a call on something that is no window.
template <auto member, typename Object, typename... Args>
decltype(auto) memberCall(Object& object, Args... args)
{
    return (object.*member)(std::forward<Args>(args)...);
}
