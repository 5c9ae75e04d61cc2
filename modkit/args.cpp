// Matching of positional and keyword arguments to parameters.
#include "modkit/args.h"

#include "modkit/interp/text.h"
#include "modkit/interp/message.h"

namespace modkit {

namespace {

bool isParam(const Name& param, Borrowed key) { return interp::sameName(param.get(), key); }

/// Reports the first keyword that no parameter after the positional ones took.
bool rejectLeftover(const char* function, std::size_t count, const Parameters& params, Py_ssize_t given,
                    const interp::Arguments& args) {
    Py_ssize_t pos = 0;
    PyObject* key;
    while (args.nextName(pos, key)) {
        if (!interp::isKeywordName(key)) {
            interp::raiseMessage(PyExc_TypeError, {interp::cut(function, 200), "() keywords must be strings"});
            return false;
        }
        bool later = false, earlier = false;
        for (std::size_t i = 0; i < count && !later && !earlier; ++i) {
            if (!isParam(params[i], key)) continue;
            (static_cast<Py_ssize_t>(i) < given ? earlier : later) = true;
        }
        if (later) continue;
        return interp::raiseWithName(PyExc_TypeError, function,
                                     earlier ? "got multiple values for keyword argument"
                                             : "got an unexpected keyword argument",
                                     key);
    }
    return true;
}

}  // namespace

Borrowed Default::object() const noexcept {
    switch (kind_) {
    case Kind::Absent: return nullptr;
    case Kind::Constant: return constant_->get();
    case Kind::Singleton: break;
    }
    switch (singleton_) {
    case Singleton::True: return Py_True;
    case Singleton::False: return Py_False;
    case Singleton::None: break;
    }
    return Py_None;
}

Parameters::Parameters(const char* function, std::size_t required, std::size_t count, const Name* params,
                       const Default* sources, Borrowed* defaults) noexcept
    : function_(function), required_(required), count_(count), params_(params),
      sources_(sources), defaults_(defaults) {}

void Parameters::checkAbsent(unsigned optionals) noexcept {
    for (std::size_t i = 0; i < count_; ++i) {
        if (sources_[i].absent() && i >= required_ && !(optionals >> i & 1u)) {
            refuseDeclaration("%s: parameter '%s' of %s() may be absent (optional without a default): its body takes it as "
                   "modkit::Optional and tests it",
                   params_[i].text(), function_);
            return;
        }
    }
}

void Parameters::resolveDefaults() const noexcept {
    // Again at every import: cheap, and a retried import finds the same objects.
    for (std::size_t i = 0; i < count_; ++i) defaults_[i] = sources_[i].object();
}

void raiseArgumentCount(const char* function, bool exact, std::size_t required, std::size_t count,
                        Py_ssize_t given) {
    const bool tooFew = given < static_cast<Py_ssize_t>(required);
    const char* bound = exact ? "exactly" : tooFew ? "at least" : "at most";
    Py_ssize_t expected = static_cast<Py_ssize_t>(tooFew ? required : count);
    interp::raiseMessage(PyExc_TypeError, {interp::cut(function, 200), "() takes ", bound, " ", expected, " positional argument",
                                   expected == 1 ? "" : "s", " (", given, " given)"});
}

bool Parameters::match(const interp::Arguments& args, Borrowed* values) const {
    const char* function = function_;
    const std::size_t required = required_, count = count_;
    const Parameters& params = *this;
    const bool exact = required == count;
    const Py_ssize_t given = args.count();
    const bool kw = args.hasKeywords();
    const bool countOk = given <= static_cast<Py_ssize_t>(count) &&
                         (kw || given >= static_cast<Py_ssize_t>(required));
    if (!countOk) {
        raiseArgumentCount(function, exact, required, count, given);
        return false;
    }
    for (Py_ssize_t i = 0; i < given; ++i) values[i] = args[i];
    if (!kw) return true;
    Py_ssize_t left = args.keywordCount();
    for (std::size_t i = static_cast<std::size_t>(given); i < count; ++i) {
        if (i >= required && left <= 0) break;
        Borrowed value = args.keyword(params[i].get());
        if (value) {
            values[i] = value;
            --left;
        } else if (i < required) {
            // The missing parameter's index is reported as the number given.
            raiseArgumentCount(function, exact, required, count, static_cast<Py_ssize_t>(i));
            return false;
        }
    }
    return left <= 0 || rejectLeftover(function, count, params, given, args);
}

Borrowed singleArgument(const char* function, const interp::Arguments& args) {
    if (args.keywordCount() != 0) {
        interp::raiseMessage(PyExc_TypeError, {interp::cut(function, 200), "() takes no keyword arguments"});
        return nullptr;
    }
    Py_ssize_t given = args.count();
    if (given != 1) {
        interp::raiseMessage(PyExc_TypeError, {interp::cut(function, 200), "() takes exactly one argument (", given, " given)"});
        return nullptr;
    }
    return args[0];
}

}  // namespace modkit
