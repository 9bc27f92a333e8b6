#!/usr/bin/env python3
"""Checks engine/pdfium/Pdfium.h against the PDFium library it is used with.

The library's wheel ships a ctypes description of the whole interface
(bindings.py). For every function we declare, the argument count, each
argument's kind and the result kind must match; for every struct, the field
names, their order and kinds; for every constant, its value. Every declared
function must resolve in libpdfium.so. A mismatch here would otherwise be a
crash or silent corruption at run time.

usage: pdfium_abi_check.py <Pdfium.h> <folder with bindings.py and libpdfium.so>
"""
import ctypes
import importlib.util
import re
import sys

# Kinds of C scalar types; everything that is a pointer is "ptr", a function
# pointer "fn:<result>(<args>)".
C_KINDS = {
    "void": "void",
    "int": "i32", "signed int": "i32", "unsigned int": "u32", "unsigned": "u32",
    "long": "i64", "unsigned long": "u64", "long long": "i64", "unsigned long long": "u64",
    "size_t": "u64", "short": "i16", "unsigned short": "u16",
    "char": "i8", "signed char": "i8", "unsigned char": "u8", "bool": "u8",
    "float": "f32", "double": "f64",
    "int64_t": "i64", "uint64_t": "u64", "int32_t": "i32", "uint32_t": "u32",
    "uint16_t": "u16", "uint8_t": "u8",
}


class Header:
    def __init__(self, text):
        text = re.sub(r"//[^\n]*", "", text)
        self.typedefs = {}
        self.structs = {}
        self.functions = {}
        self.constants = {}
        for m in re.finditer(r"typedef\s+struct\s+\w+\s*\*\s*(\w+)\s*;", text):
            self.typedefs[m.group(1)] = "ptr"
        for m in re.finditer(r"typedef\s+([^;{}()]+?)\s+(\w+)\s*;", text):
            if not m.group(1).startswith("struct"):
                self.typedefs[m.group(2)] = m.group(1).strip()
        for m in re.finditer(r"typedef\s+([^;{}()]+?)\s*\(\s*\*\s*(\w+)\s*\)\s*\(([^;]*)\)\s*;", text):
            self.typedefs[m.group(2)] = ("fnptr", m.group(1), m.group(3))
        for m in re.finditer(r"\benum\s+(\w+)\s*:\s*([\w ]+)\s*\{", text):
            self.typedefs[m.group(1)] = m.group(2).strip()
        for m in re.finditer(r"struct\s+(\w+)\s*\{(.*?)\};", text, re.S):
            fields = []
            for decl in [d.strip() for d in m.group(2).split(";") if d.strip()]:
                fields.append(self.parse_decl(decl))
            self.structs[m.group(1)] = fields
        body = re.sub(r"struct\s+\w+\s*\{.*?\};", "", text, flags=re.S)
        body = re.sub(r"typedef[^;]*;", "", body)
        for m in re.finditer(r"^\s*([\w\s\*]+?)\s*\b(\w+)\s*\(([^;]*)\)\s*;\s*$", body, re.M):
            ret, name, args = m.group(1), m.group(2), m.group(3).strip()
            arglist = [] if args in ("", "void") else [self.parse_decl(a) for a in split_args(args)]
            self.functions[name] = (self.kind_of(ret), [k for _, k in arglist])
        for m in re.finditer(r"inline\s+constexpr\s+[\w ]+?\s+(\w+)\s*=\s*(-?\w+)\s*;", text):
            self.constants[m.group(1)] = int(m.group(2), 0)

    def parse_decl(self, decl):
        decl = decl.strip()
        fm = re.match(r"^(.*?)\(\s*\*\s*(\w+)\s*\)\s*\((.*)\)$", decl, re.S)
        if fm:
            args = [] if fm.group(3).strip() in ("", "void") else split_args(fm.group(3))
            kinds = [self.parse_decl(a)[1] for a in args]
            return fm.group(2), "fn:%s(%s)" % (self.kind_of(fm.group(1)), ",".join(kinds))
        m = re.match(r"^(.*?)(\w+)$", decl, re.S)
        return m.group(2), self.kind_of(m.group(1))

    def kind_of(self, ctype):
        t = ctype.replace("const", " ").strip()
        if "*" in t:
            return "ptr"
        t = " ".join(t.replace("struct ", "").split())
        if t in C_KINDS:
            return C_KINDS[t]
        if t in self.typedefs:
            target = self.typedefs[t]
            if target == "ptr":
                return "ptr"
            if isinstance(target, tuple):
                _, ret, args = target
                kinds = [] if args.strip() in ("", "void") else [self.parse_decl(a)[1] for a in split_args(args)]
                return "fn:%s(%s)" % (self.kind_of(ret), ",".join(kinds))
            return self.kind_of(target)
        if t in self.structs:
            return "struct:" + t
        raise ValueError("unknown C type %r" % ctype)


def split_args(args):
    out, depth, cur = [], 0, ""
    for ch in args:
        if ch == "," and depth == 0:
            out.append(cur)
            cur = ""
            continue
        depth += ch == "("
        depth -= ch == ")"
        cur += ch
    if cur.strip():
        out.append(cur)
    return out


CT_KINDS = {
    ctypes.c_int: "i32", ctypes.c_uint: "u32", ctypes.c_long: "i64", ctypes.c_ulong: "u64",
    ctypes.c_longlong: "i64", ctypes.c_ulonglong: "u64", ctypes.c_short: "i16",
    ctypes.c_ushort: "u16", ctypes.c_byte: "i8", ctypes.c_ubyte: "u8", ctypes.c_char: "i8",
    ctypes.c_bool: "u8", ctypes.c_float: "f32", ctypes.c_double: "f64",
    ctypes.c_void_p: "ptr", ctypes.c_char_p: "ptr", ctypes.c_wchar_p: "ptr",
}


def ct_kind(t):
    if t is None:
        return "void"
    if t in CT_KINDS:
        return CT_KINDS[t]
    if hasattr(t, "_argtypes_") and hasattr(t, "_restype_"):
        return "fn:%s(%s)" % (ct_kind(t._restype_), ",".join(ct_kind(a) for a in t._argtypes_))
    if isinstance(t, type) and issubclass(t, ctypes._Pointer):
        return "ptr"
    if isinstance(t, type) and issubclass(t, ctypes.Structure):
        return "struct"
    for base in CT_KINDS:
        if isinstance(t, type) and issubclass(t, base):
            return CT_KINDS[base]
    raise ValueError("unknown ctypes type %r" % (t,))


def plain_struct(kind):
    """Struct kinds compare by being structs: the library's description names
    them differently (struct__FPDF_SYSTEMTIME), and their own fields are
    checked as structs of their own."""
    return re.sub(r"struct:\w+", "struct", kind)


def main():
    header_path, folder = sys.argv[1], sys.argv[2]
    header = Header(open(header_path, encoding="utf-8").read())
    spec = importlib.util.spec_from_file_location("pdfium_bindings", folder + "/bindings.py")
    bindings = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(bindings)
    lib = ctypes.CDLL(folder + "/libpdfium.so")

    problems = []
    for name, (ret, args) in sorted(header.functions.items()):
        try:
            getattr(lib, name)
        except AttributeError:
            problems.append("%s: not exported by libpdfium.so" % name)
            continue
        ref = getattr(bindings, name, None)
        if ref is None:
            problems.append("%s: not in the library's interface description" % name)
            continue
        ref_args = [ct_kind(a) for a in (ref.argtypes or ())]
        ref_ret = ct_kind(ref.restype)
        ret = plain_struct(ret)
        args = [plain_struct(a) for a in args]
        if len(args) != len(ref_args):
            problems.append("%s: %d arguments declared, the library takes %d" % (name, len(args), len(ref_args)))
            continue
        for i, (a, r) in enumerate(zip(args, ref_args)):
            if a != r:
                problems.append("%s: argument %d is %s here, %s in the library" % (name, i + 1, a, r))
        if ret != ref_ret:
            problems.append("%s: returns %s here, %s in the library" % (name, ret, ref_ret))

    for name, fields in sorted(header.structs.items()):
        ref = getattr(bindings, name, None)
        if ref is None or not hasattr(ref, "_fields_"):
            problems.append("struct %s: not in the library's interface description" % name)
            continue
        ref_fields = [(f[0], ct_kind(f[1])) for f in ref._fields_]
        mine = [(n, plain_struct(k)) for n, k in fields]
        if mine != ref_fields:
            problems.append("struct %s: fields %s here, %s in the library" % (name, mine, ref_fields))

    for name, value in sorted(header.constants.items()):
        ref = getattr(bindings, name, None)
        if ref is None:
            problems.append("constant %s: not in the library's interface description" % name)
        elif ref != value:
            problems.append("constant %s: %d here, %d in the library" % (name, value, ref))

    print("checked %d functions, %d structs, %d constants" %
          (len(header.functions), len(header.structs), len(header.constants)))
    for p in problems:
        print("MISMATCH " + p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
