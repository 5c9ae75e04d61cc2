#include "modkit/signature.h"

#include "modkit/interp/message.h"
#include "modkit/interp/text.h"

namespace modkit {

namespace {

/// `so_far` and the parts after it, as one new str.
Ref joined(const Ref& so_far, std::initializer_list<interp::MessagePart> parts) {
    if (!so_far) return Ref();
    Ref rest = Ref::steal(interp::messageText(parts));
    if (!rest) return Ref();
    return Ref::steal(
        interp::messageText({interp::MessagePart::text(so_far.get()), interp::MessagePart::text(rest.get())}));
}

/// "=<default>" as the signature shows the default of parameter i.
Ref defaultText(const Parameters& params, std::size_t i) {
    const Default& fallback = params.fallback(i);
    if (Borrowed value = fallback.object()) return Ref::steal(PyObject_Repr(value));
    // Left out, the body sees null: what that stands for, else a marker inspect still reads.
    return Ref::steal(interp::text(fallback.shown() ? fallback.shown() : "..."));
}

Ref parameterList(const Parameters& params) {
    Ref list = Ref::steal(interp::text(""));
    for (std::size_t i = 0; i < params.count() && list; ++i) {
        const char* separator = i ? ", " : "";
        if (i < params.required()) {
            list = joined(list, {separator, params[i].text()});
            continue;
        }
        Ref shown = defaultText(params, i);
        if (!shown) return Ref();
        list = joined(list, {separator, params[i].text(), "=", interp::MessagePart::text(shown.get())});
    }
    return list;
}

}  // namespace

Ref signedDoc(const char* name, const Parameters* params, const char* onlyParam, const char* doc) {
    Ref list = params ? parameterList(*params) : Ref::steal(interp::text(onlyParam ? onlyParam : ""));
    if (!list) return Ref();
    return joined(Ref::steal(interp::text(name)),
                  {"(", interp::MessagePart::text(list.get()), params || !onlyParam ? "" : ", /", ")\n--\n\n",
                   doc ? doc : ""});
}

}  // namespace modkit
