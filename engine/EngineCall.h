#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <functional>
#include <span>
#include <string_view>
#include <type_traits>

// What a blocking engine call accepts as its job and its inputs, and what it
// answers when the window gave up waiting for it (PdfEngine::call).
//
// A call may return to its caller while its job is still queued or running,
// so the job must not reach into the caller's frame: it takes no captures and
// gets copies of its inputs, and it hands back everything it produces as its
// value. The checks below turn a job that would break this into a compile
// error at the call.
namespace EngineCall {

template <typename T>
inline constexpr bool isReferenceWrapper = false;
template <typename T>
inline constexpr bool isReferenceWrapper<std::reference_wrapper<T>> = true;

template <typename T>
inline constexpr bool isSpan = false;
template <typename T, std::size_t N>
inline constexpr bool isSpan<std::span<T, N>> = true;

// A function, a member function (called on the engine) or a lambda whose
// capture list is empty: nothing that could refer to the caller's locals.
template <typename Job>
inline constexpr bool takesNoCaptures =
    std::is_member_function_pointer_v<Job> ||
    (std::is_pointer_v<Job> && std::is_function_v<std::remove_pointer_t<Job>>) ||
    (std::is_class_v<Job> && std::is_empty_v<Job>);

// A value the job owns: no pointer to data, reference, reference wrapper or
// view. (Pointers to functions and member functions name code, not data.)
template <typename Input>
inline constexpr bool isCopiedInput =
    !std::is_reference_v<Input> &&
    !(std::is_pointer_v<Input> && !std::is_function_v<std::remove_pointer_t<Input>>) &&
    !std::is_member_object_pointer_v<Input> && !std::is_array_v<Input> && !isReferenceWrapper<std::remove_cv_t<Input>> &&
    !isSpan<std::remove_cv_t<Input>> && !std::is_same_v<std::remove_cv_t<Input>, QStringView> &&
    !std::is_same_v<std::remove_cv_t<Input>, QByteArrayView> &&
    !std::is_same_v<std::remove_cv_t<Input>, std::string_view>;

// The answer of a call the window gave up on: the default value, with the
// sentence in its message (edit results and the like), its error (document
// records) or its result's message (records around an edit result) where it
// has one.
template <typename T>
T busyAnswer(const QString& sentence)
{
    T answer{};
    if constexpr (requires(T& a, const QString& s) { a.message = s; }) {
        answer.message = sentence;
    } else if constexpr (requires(T& a, const QString& s) { a.error = s; }) {
        answer.error = sentence;
    } else if constexpr (requires(T& a, const QString& s) { a.result.message = s; }) {
        answer.result.message = sentence;
    }
    return answer;
}

} // namespace EngineCall
