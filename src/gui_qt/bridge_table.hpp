#pragma once
// How a bridge turns its callback table into what QML calls. A table row
// names the function QML calls, the handler it reaches, and the argument
// types QML passes (QString, bool, double or int; one row macro per count
// of arguments); the generators below make from each row the Q_INVOKABLE
// declaration, its body, and the handler's std::function. A handler takes
// the logic's types: a QString arrives as UTF-8 std::string, numbers and
// flags as they are.
//
// A caller may rely on: declaration, body and handler come from the same
// row, so they cannot disagree; an invokable whose handler is unset does
// nothing; a call QML makes with arguments the declaration cannot take is
// a QML error, never a silent no-op.
#include <QString>
#include <functional>
#include <string>

namespace pondrel::gui_qt {

template <class T>
struct LogicArg {
  using type = T;
};
template <>
struct LogicArg<QString> {
  using type = const std::string&;
};

inline std::string logic_value(const QString& s) { return s.toStdString(); }
template <class T>
T logic_value(T v) {
  return v;
}

template <class F, class... A>
void call_handler(const F& handler, const A&... args) {
  if (handler) handler(logic_value(args)...);
}

}  // namespace pondrel::gui_qt

// In the class: the invokables QML calls.
#define PONDREL_INVOKABLE_DECL0(qml, handler) Q_INVOKABLE void qml();
#define PONDREL_INVOKABLE_DECL1(qml, handler, A) Q_INVOKABLE void qml(A);
#define PONDREL_INVOKABLE_DECL2(qml, handler, A, B) Q_INVOKABLE void qml(A, B);
#define PONDREL_INVOKABLE_DECL3(qml, handler, A, B, C) Q_INVOKABLE void qml(A, B, C);
#define PONDREL_INVOKABLE_DECL5(qml, handler, A, B, C, D, E) Q_INVOKABLE void qml(A, B, C, D, E);

// In the source file, with PONDREL_BRIDGE_CLASS naming the class whose
// `callbacks` holds the handlers: the invokables' bodies.
#define PONDREL_INVOKABLE_DEF0(qml, handler) \
  void PONDREL_BRIDGE_CLASS::qml() { call_handler(callbacks.handler); }
#define PONDREL_INVOKABLE_DEF1(qml, handler, A) \
  void PONDREL_BRIDGE_CLASS::qml(A a) { call_handler(callbacks.handler, a); }
#define PONDREL_INVOKABLE_DEF2(qml, handler, A, B) \
  void PONDREL_BRIDGE_CLASS::qml(A a, B b) { call_handler(callbacks.handler, a, b); }
#define PONDREL_INVOKABLE_DEF3(qml, handler, A, B, C) \
  void PONDREL_BRIDGE_CLASS::qml(A a, B b, C c) { call_handler(callbacks.handler, a, b, c); }
#define PONDREL_INVOKABLE_DEF5(qml, handler, A, B, C, D, E) \
  void PONDREL_BRIDGE_CLASS::qml(A a, B b, C c, D d, E e) { call_handler(callbacks.handler, a, b, c, d, e); }

// In a handler struct: one std::function per row, in the logic's types.
#define PONDREL_HANDLER0(qml, handler) std::function<void()> handler;
#define PONDREL_HANDLER1(qml, handler, A) std::function<void(::pondrel::gui_qt::LogicArg<A>::type)> handler;
#define PONDREL_HANDLER2(qml, handler, A, B) \
  std::function<void(::pondrel::gui_qt::LogicArg<A>::type, ::pondrel::gui_qt::LogicArg<B>::type)> handler;
#define PONDREL_HANDLER3(qml, handler, A, B, C)                                                    \
  std::function<void(::pondrel::gui_qt::LogicArg<A>::type, ::pondrel::gui_qt::LogicArg<B>::type, \
                     ::pondrel::gui_qt::LogicArg<C>::type)>                                        \
      handler;
