#!/usr/bin/env python3
"""Writes the GL back end's shader tables: the 724 shader type codes in
program-index order, their vertex and fragment stage descriptors with the
GLSL ES 1.00 texts, uniform slots, batch layouts and attributes, and the
stage-pair table by code rank.

usage: gen_shader_tables.py OUT.inc

A code is the sum of a family base and its modifiers. Stages are shared:
a vertex stage does not depend on the output variant (nor on EdgeAA for the
two families that always carry afactor, nor on the alpha plane of
VideoYUVA), a fragment stage never depends on Position3D. Descriptors are
numbered from 1 in the order programs first use them; descriptors whose
texts are equal share one text.
"""
import sys

# Families and modifiers.
TEXTURE, VERTEX_COLOR, TWO_TEXTURES, TEXTURE_VERTEX_COLOR = 0x1, 0x101, 0x201, 0x401
SOLID, GLYPH_TEXT, TEXTURE_COORDS = 0x2000, 0x2800, 0x3000
VIDEO_YUV, VIDEO_YUVA, COLOR_MATRIX = 0x4000, 0x5000, 0x6000
PREMULTIPLY, ALPHA_TO_COLOR = 0x1, 0x40
BATCH, INSTANCED, POSITION_3D = 0x2, 0x4, 0x8
CXFORM, CXFORM_PREMULT, EDGE_AA = 0x10, 0x80, 0x20

UNIFORM_NAMES = ["cxadd", "cxmul", "cxmul1", "fsize", "mvp", "offset", "scolor", "scolor2",
                 "srctex", "srctexscale", "tex", "texgen", "texscale", "vfmuniforms", "vfuniforms"]
U = {name: i for i, name in enumerate(UNIFORM_NAMES)}

ATTRIBUTE_CODES = {"acolor": 0x204, "afactor": 0x1204, "atc": 0x302, "pos": 0x104,
                   "vbatch": 0x10421}
ATTRIBUTE_TYPES = {"acolor": "vec4", "afactor": "vec4", "atc": "vec2", "pos": "vec4",
                   "vbatch": "float"}

BATCH_INSTANCES = 24
FRAGMENT_BASE = 1032

FLAG_BATCHED, FLAG_INSTANCED, FLAG_VIDEO, FLAG_LOOPS = 0x1, 0x2, 0x4, 0x8

FILTER_CODES = [0xa000, 0xa001, 0xa008, 0xa009, 0xa200, 0xa201, 0xa208, 0xa209, 0xa100, 0xa101,
                0xa480, 0xa481, 0xa488, 0xa489, 0xa440, 0xa441, 0xa448, 0xa449, 0xa420, 0xa421,
                0xa410, 0xa411]
BITMAP_CODES = [0xc000, 0xc002, 0xc001, 0xc004, 0xc006, 0xc005, 0xc003, 0xe000, 0x10000, 0x12000]


class Program:
    """The features of one code."""

    def __init__(self, family, cx=0, edge=0, out=0, batch=0, pos=0, special=None):
        self.family, self.cx, self.edge, self.out = family, cx, edge, out
        self.batch, self.pos, self.special = batch, pos, special
        self.code = special if special is not None else family + cx + edge + out + batch + pos


def enumerate_programs():
    programs = []
    batches, positions = (0, BATCH, INSTANCED), (0, POSITION_3D)
    for batch in batches:
        for pos in positions:
            for family in (TEXTURE, VERTEX_COLOR, TWO_TEXTURES, TEXTURE_VERTEX_COLOR):
                for cx in (0, CXFORM, CXFORM_PREMULT):
                    for edge in (0, EDGE_AA):
                        for out in (0, PREMULTIPLY, ALPHA_TO_COLOR):
                            programs.append(Program(family, cx, edge, out, batch, pos))
    for batch in batches:
        for pos in positions:
            for family in (SOLID, GLYPH_TEXT):
                for out in (0, PREMULTIPLY, ALPHA_TO_COLOR):
                    programs.append(Program(family, 0, 0, out, batch, pos))
            for cx in (0, CXFORM):
                for out in (0, PREMULTIPLY, ALPHA_TO_COLOR):
                    programs.append(Program(TEXTURE_COORDS, cx, 0, out, batch, pos))
    for batch in batches:
        for pos in positions:
            for family, outs in ((VIDEO_YUV, (0, PREMULTIPLY)),
                                 (VIDEO_YUVA, (0, PREMULTIPLY, ALPHA_TO_COLOR))):
                for cx in (0, CXFORM, CXFORM_PREMULT):
                    for edge in (0, EDGE_AA):
                        for out in outs:
                            programs.append(Program(family, cx, edge, out, batch, pos))
    for edge in (0, EDGE_AA):
        for out in (0, PREMULTIPLY):
            programs.append(Program(COLOR_MATRIX, 0, edge, out))
    for code in (0x8000, 0x8001, 0x8800, 0x8801):
        programs.append(Program(code & ~1, out=code & 1, special=code))
    for code in FILTER_CODES:
        programs.append(Program(code & ~9, out=code & 1, special=code))
    for code in BITMAP_CODES:
        programs.append(Program(code, special=code))
    return programs


# Stage texts

class Uniform:
    """A float uniform or sampler of a stage: kind 'vec4', 'vec2', 'mat4' or
    'sampler'; count elements (array when count > 1 or array is set)."""

    def __init__(self, name, kind, count=1, array=False, qualifier=""):
        self.name, self.kind, self.count, self.array = name, kind, count, array
        self.qualifier = qualifier

    def registers(self):
        return self.count * (4 if self.kind == "mat4" else 1)

    def declaration(self):
        glsl = "sampler2D" if self.kind == "sampler" else self.kind
        q = self.qualifier + " " if self.qualifier else ""
        suffix = "[%d]" % self.count if self.count > 1 or self.array else ""
        return "uniform %s%s %s%s;" % (q, glsl, self.name, suffix)


def varying_declaration(name, fragment, cx):
    if name in ("color", "factor", "vcolor"):
        return "varying lowp vec4 %s;" % name
    if name in ("fucxadd", "fucxmul"):
        if cx == CXFORM_PREMULT:
            return "varying %svec4 %s;" % ("" if fragment else "mediump ", name)
        return "varying lowp vec4 %s;" % name
    return "varying mediump vec2 %s;" % name


class VertexStage:
    """What a vertex stage computes; two stages with equal keys are one."""

    def __init__(self, kind, textures=0, acolor=False, afactor=False, atc=False, cx=0,
                 pos=0, batch=0, video=False, loops=False):
        self.kind, self.textures, self.acolor, self.afactor = kind, textures, acolor, afactor
        self.atc, self.cx, self.pos, self.batch = atc, cx, pos, batch
        self.video, self.loops = video, loops

    def key(self):
        return (self.kind, self.textures, self.acolor, self.afactor, self.atc, self.cx,
                self.pos, self.batch, self.video, self.loops)

    def varyings(self):
        names = []
        if self.acolor and self.kind != "glyph":
            names.append("color")
        if self.afactor:
            names.append("factor")
        if self.cx or self.kind == "solid":
            if self.kind != "solid":
                names.append("fucxadd")
            names.append("fucxmul")
        if self.textures == 1 or self.atc:
            names.append("tc")
        for k in range(self.textures if self.textures > 1 else 0):
            names.append("tc%d" % k)
        if self.kind == "glyph":
            names.append("vcolor")
        return sorted(names)

    def per_draw_uniforms(self):
        """The unbatched form's float uniforms in uniform-index order:
        (name, kind, count)."""
        uniforms = []
        if self.cx or self.kind == "glyph":
            uniforms.append(("cxadd", "vec4", 1))
        if self.cx or self.kind in ("glyph", "solid"):
            uniforms.append(("cxmul", "vec4", 1))
        uniforms.append(("mvp", "mat4", 1) if self.pos else ("mvp", "vec4", 2))
        if self.textures:
            uniforms.append(("texgen", "vec4", 2 * self.textures))
        return uniforms

    def attributes(self):
        names = ["pos"]
        if self.acolor:
            names.append("acolor")
        if self.afactor:
            names.append("afactor")
        if self.atc:
            names.append("atc")
        if self.batch == BATCH and not self.afactor:
            names.append("vbatch")
        return sorted(names)

    def build(self):
        """Returns (text, uniforms, slots, batch layout, flags)."""
        per_draw = self.per_draw_uniforms()
        layout = {}
        vectors = matrices = 0
        if self.batch:
            for name, kind, count in per_draw:
                if kind == "mat4":
                    layout[name] = (U["vfmuniforms"], matrices, count)
                    matrices += count
                else:
                    layout[name] = (U["vfuniforms"], vectors, count)
                    vectors += count
            uniforms = []
            if matrices:
                uniforms.append(Uniform("vfmuniforms", "mat4", BATCH_INSTANCES * matrices, True))
            if vectors:
                uniforms.append(Uniform("vfuniforms", "vec4", BATCH_INSTANCES * vectors, True))
        else:
            uniforms = [Uniform(n, k, c, c > 1) for n, k, c in per_draw]
        uniforms.sort(key=lambda u: u.name)

        if self.batch == INSTANCED:
            index = "float(gl_InstanceID)"
        elif self.afactor:
            index = "afactor.b * 255.01"
        else:
            index = "vbatch"

        def ref(name, row=0):
            if not self.batch:
                return name + ("[%d]" % row if name in ("mvp", "texgen") and not
                               (name == "mvp" and self.pos) else "")
            array, offset, count = layout[name]
            if array == U["vfmuniforms"]:
                return "vfmuniforms[int(%s * %d.0 + %d.1)]" % (index, matrices, offset + row)
            return "vfuniforms[int(%s * %d.0 + %d.1)]" % (index, vectors, offset + row)

        lines = [u.declaration() for u in uniforms]
        lines += ["attribute %s %s;" % (ATTRIBUTE_TYPES[a], a) for a in self.attributes()]
        lines += [varying_declaration(v, False, self.cx) for v in self.varyings()]
        lines.append("void main(void)")
        lines.append("{")
        if self.pos:
            lines.append("  gl_Position = (pos) * (%s);" % ref("mvp"))
        else:
            lines.append("  gl_Position = vec4(0.0, 0.0, 0.0, 1.0);")
            lines.append("  gl_Position.x = dot(pos, %s);" % ref("mvp", 0))
            lines.append("  gl_Position.y = dot(pos, %s);" % ref("mvp", 1))
        if self.atc:
            lines.append("  tc = atc;")
        for k in range(self.textures):
            tc = "tc" if self.textures == 1 else "tc%d" % k
            lines.append("  %s.x = dot(pos, %s);" % (tc, ref("texgen", 2 * k)))
            lines.append("  %s.y = dot(pos, %s);" % (tc, ref("texgen", 2 * k + 1)))
        if self.acolor and self.kind != "glyph":
            lines.append("  color = acolor;")
        if self.afactor:
            lines.append("  factor = afactor;")
        if self.kind == "glyph":
            lines.append("  vcolor = acolor * %s + %s;" % (ref("cxmul"), ref("cxadd")))
        if self.cx:
            lines.append("  fucxadd = %s;" % ref("cxadd"))
            lines.append("  fucxmul = %s;" % ref("cxmul"))
        if self.kind == "solid":
            lines.append("  fucxmul = %s;" % ref("cxmul"))
        lines.append("}")
        text = "\n".join(lines) + "\n"

        slots = assign_slots(uniforms, 0)
        batch_vectors = {"vfuniforms": vectors, "vfmuniforms": matrices}
        for u in uniforms:
            if u.name in batch_vectors:
                slots[U[u.name]]["BatchVectors"] = batch_vectors[u.name]
        batch_layout = [(15, 255, 0)] * 15
        for name, (array, offset, count) in layout.items():
            batch_layout[U[name]] = (array, offset, count)
        flags = 0
        if self.batch == BATCH:
            flags |= FLAG_BATCHED
        if self.batch == INSTANCED:
            flags |= FLAG_INSTANCED
        if self.video:
            flags |= FLAG_VIDEO
        if self.loops:
            flags |= FLAG_LOOPS
        return text, slots, batch_layout, flags, [(a, ATTRIBUTE_CODES[a]) for a in self.attributes()]


def assign_slots(uniforms, base):
    """Registers in alphabetical order, float uniforms and samplers apart."""
    slots = [None] * 15
    register = unit = 0
    for u in uniforms:
        slot = {"Register": 0, "ShadowOffset": 0, "Rows": 0, "Size": 0, "Kind": 0,
                "BatchVectors": 0}
        if u.kind == "sampler":
            slot.update(Register=unit, ShadowOffset=base + 4 * unit, Rows=1, Size=u.count, Kind=1)
            unit += u.count
        else:
            rows = 16 if u.kind == "mat4" else 4
            kind = {"mat4": 16, "vec4": 4, "vec2": 2}[u.kind]
            slot.update(Register=register, ShadowOffset=base + 4 * register, Rows=rows,
                        Size=rows * u.count, Kind=kind)
            register += u.registers()
        slots[U[u.name]] = slot
    for i in range(15):
        if slots[i] is None:
            slots[i] = {"Register": -1, "ShadowOffset": 0, "Rows": 0, "Size": 0, "Kind": 0,
                        "BatchVectors": 0}
    return slots


def vertex_stage_of(p):
    f = p.family
    if f in (TEXTURE, VIDEO_YUV, VIDEO_YUVA):
        return VertexStage("texture", 1, afactor=bool(p.edge), cx=p.cx, pos=p.pos, batch=p.batch,
                           video=f != TEXTURE)
    if f == VERTEX_COLOR:
        return VertexStage("vcolor", 0, acolor=True, afactor=bool(p.edge), cx=p.cx, pos=p.pos,
                           batch=p.batch)
    if f == TWO_TEXTURES:
        return VertexStage("two", 2, afactor=True, cx=p.cx, pos=p.pos, batch=p.batch)
    if f == TEXTURE_VERTEX_COLOR:
        return VertexStage("tvc", 1, acolor=True, afactor=True, cx=p.cx, pos=p.pos, batch=p.batch)
    if f == SOLID:
        return VertexStage("solid", 0, pos=p.pos, batch=p.batch)
    if f == GLYPH_TEXT:
        return VertexStage("glyph", 0, acolor=True, atc=True, pos=p.pos, batch=p.batch)
    if f == TEXTURE_COORDS:
        return VertexStage("tcoords", 0, atc=True, cx=p.cx, pos=p.pos, batch=p.batch)
    if f == COLOR_MATRIX:
        return VertexStage("texture", 1, afactor=bool(p.edge))
    if 0x8000 <= p.code < 0xc000:
        return VertexStage("texture", 1, cx=CXFORM_PREMULT, loops=True)
    if p.code in (0xc004, 0xc005, 0xc006):
        return VertexStage("bitmap", 3)
    if p.code in (0xc000, 0xc001, 0xc002, 0xe000, 0x10000):
        return VertexStage("bitmap", 2)
    if p.code in (0x12000, 0xc003):
        return VertexStage("texture", 1)
    raise ValueError(hex(p.code))


def vertex_type_of(p, stage):
    if 0x8000 <= p.code < 0xc000:
        return TEXTURE + CXFORM_PREMULT
    if p.code in (0x12000, 0xc003):
        return TEXTURE
    if p.code in (0xc001, 0xc002, 0xe000, 0x10000):
        return 0xc000
    if p.code in (0xc005, 0xc006):
        return 0xc004
    if p.family == COLOR_MATRIX:
        return TEXTURE + p.edge
    edge = p.edge if p.family not in (TWO_TEXTURES, TEXTURE_VERTEX_COLOR) else 0
    return p.family + p.cx + edge + p.batch + p.pos


# Fragment stages

COLOR_TRANSFORM = {
    CXFORM: ["  fcolor = fcolor * fucxmul + fucxadd;"],
    CXFORM_PREMULT: ["  fcolor = (fcolor * vec4(fucxmul.rgb, 1.0)) * fucxmul.a;",
                     "  fcolor += fucxadd * fcolor.a;"],
}


def output_lines(out):
    if out == PREMULTIPLY:
        return ["  fcolor.rgb *= fcolor.a;"]
    if out == ALPHA_TO_COLOR:
        return ["  fcolor.rgb = vec3(fcolor.a);"]
    return []


class FragmentStage:
    def __init__(self, kind, cx=0, edge=0, out=0, batch=0, code=0):
        self.kind, self.cx, self.edge, self.out, self.batch, self.code = \
            kind, cx, edge, out, batch, code

    def key(self):
        return (self.kind, self.cx, self.edge, self.out, self.batch, self.code)

    def build(self):
        kind, code = self.kind, self.code
        uniforms = []
        varyings = []
        body = []
        flags = 0
        if kind in ("texture", "vcolor", "two", "tvc", "video", "videoa", "cmatrix"):
            if self.edge or kind in ("two", "tvc"):
                varyings.append("factor")
            if self.cx:
                varyings += ["fucxadd", "fucxmul"]
        if kind == "texture":
            uniforms.append(Uniform("tex", "sampler"))
            varyings.append("tc")
            body.append("  fcolor = texture2D(tex, tc);")
        elif kind == "vcolor":
            varyings.append("color")
            body.append("  fcolor = color;")
        elif kind == "two":
            uniforms.append(Uniform("tex", "sampler", 2))
            varyings += ["tc0", "tc1"]
            body.append("  fcolor = mix(texture2D(tex[1], tc1), texture2D(tex[0], tc0), factor.r);")
        elif kind == "tvc":
            uniforms.append(Uniform("tex", "sampler"))
            varyings += ["color", "tc"]
            body.append("  fcolor = mix(color, texture2D(tex, tc), factor.r);")
        elif kind == "solid":
            varyings.append("fucxmul")
            body.append("  fcolor = fucxmul;")
        elif kind == "glyph":
            uniforms.append(Uniform("tex", "sampler"))
            varyings += ["tc", "vcolor"]
            body.append("  fcolor = vcolor;")
            body.append("  fcolor.a *= texture2D(tex, tc).a;")
        elif kind in ("video", "videoa"):
            planes = 4 if kind == "videoa" else 3
            uniforms.append(Uniform("tex", "sampler", planes))
            varyings.append("tc")
            flags |= FLAG_VIDEO
            body += ["  float u = texture2D(tex[1], tc).a - 128.0 / 255.0;",
                     "  float v = texture2D(tex[2], tc).a - 128.0 / 255.0;",
                     "  fcolor = vec4((texture2D(tex[0], tc).a - 16.0 / 255.0) * 1.164);",
                     "  fcolor += v * vec4(1.596, -0.813, 0.0, 0.0);",
                     "  fcolor += u * vec4(0.0, -0.392, 2.017, 0.0);"]
            body.append("  fcolor.a = texture2D(tex[3], tc).a;" if planes == 4 else
                        "  fcolor.a = 1.0;")
        elif kind == "cmatrix":
            uniforms += [Uniform("cxadd", "vec4"), Uniform("cxmul", "mat4"),
                         Uniform("tex", "sampler")]
            varyings.append("tc")
            # The matrix works on straight colours: the premultiplied input
            # is divided by its alpha and the clamped result multiplied again.
            body.append("  fcolor = texture2D(tex, tc);")
            body.append("  fcolor = fcolor.a > 0.0 ? vec4(fcolor.rgb / fcolor.a, fcolor.a) : vec4(0.0);")
            body.append("  fcolor = clamp(fcolor * cxmul + cxadd, 0.0, 1.0);")
            body.append("  fcolor.rgb *= fcolor.a;")
        elif kind == "filter":
            flags |= FLAG_LOOPS
            return self.build_filter(flags)
        elif kind == "bitmap":
            return self.build_bitmap()
        else:
            raise ValueError(kind)
        if self.cx:
            body += COLOR_TRANSFORM[self.cx]
        if self.edge:
            body.append("  fcolor.a *= factor.a;")
        body += output_lines(self.out)
        if self.batch == BATCH:
            flags |= FLAG_BATCHED
        if self.batch == INSTANCED:
            flags |= FLAG_INSTANCED
        return self.finish(uniforms, varyings, ["  vec4 fcolor;"] + body, flags, self.cx)

    def finish(self, uniforms, varyings, body, flags, cx, high=False):
        uniforms.sort(key=lambda u: u.name)
        # Filter taps address large pooled targets: their texel coordinates
        # need more than mediump's 11 bits where the device has them.
        lines = (["#ifdef GL_FRAGMENT_PRECISION_HIGH", "precision highp float;", "#else",
                  "precision mediump float;", "#endif"] if high else ["precision mediump float;"])
        lines += [u.declaration() for u in uniforms]
        lines += [varying_declaration(v, True, cx) for v in sorted(varyings)]
        lines += ["void main(void)", "{"] + body + ["  gl_FragColor = fcolor;", "}"]
        text = "\n".join(lines) + "\n"
        return text, assign_slots(uniforms, FRAGMENT_BASE), [(15, 255, 0)] * 15, flags

    def build_filter(self, flags):
        code = self.code
        base_code = code & ~0x9
        knockout = bool(code & 0x8)
        uniforms = [Uniform("fsize", "vec4"), Uniform("tex", "sampler"),
                    Uniform("texscale", "vec2")]
        varyings = ["fucxadd", "fucxmul", "tc"]
        body = ["  vec4 fcolor = vec4(0.0);"]
        loop_x = "  for (float i = -fsize.x; i <= fsize.x; i += 1.0)"
        loop_y = "    for (float j = -fsize.y; j <= fsize.y; j += 1.0)"
        if base_code == 0x8000:
            body += [loop_x, "  {", "    fcolor += texture2D(tex, tc + i * texscale.xy);", "  }",
                     "  fcolor = fcolor * fsize.w;"]
        elif base_code == 0x8800:
            body += [loop_x, "  {", loop_y, "    {",
                     "      fcolor += texture2D(tex, tc + vec2(i, j) * texscale.xy);", "    }",
                     "  }", "  fcolor = fcolor * fsize.w;"]
        else:
            bevel = base_code >= 0xa400
            with_base = base_code not in (0xa100, 0xa410)
            uniforms += [Uniform("offset", "vec4"), Uniform("scolor", "vec4")]
            if bevel:
                uniforms.append(Uniform("scolor2", "vec4"))
            if with_base:
                uniforms += [Uniform("srctex", "sampler"), Uniform("srctexscale", "vec2")]
            body.append("  vec4 color = vec4(0.0);")
            body += [loop_x, "  {", loop_y, "    {"]
            if bevel:
                body += ["      color.a += texture2D(tex, tc + (offset.xy + vec2(i, j)) * "
                         "texscale.xy).a;",
                         "      color.r += texture2D(tex, tc + (vec2(i, j) - offset.xy) * "
                         "texscale.xy).a;"]
            else:
                body.append("      color += texture2D(tex, tc + (offset.xy + vec2(i, j)) * "
                            "texscale.xy);")
            body += ["    }", "  }", "  color = color * fsize.w;"]
            if with_base:
                body.append("  vec4 base = texture2D(srctex, tc * srctexscale.xy);")
            if bevel:
                body.append("  color.ar = clamp((1.0 - color.ar * fsize.z) - "
                            "(1.0 - color.ra * fsize.z), 0.0, 1.0);")
            if base_code == 0xa000:
                body.append("  fcolor = scolor * clamp(color.a * (1.0 - base.a) * fsize.z, "
                            "0.0, 1.0) + base;")
                knock = "base"
            elif base_code == 0xa100:
                body.append("  fcolor = scolor * clamp(color.a * fsize.z, 0.0, 1.0);")
            elif base_code == 0xa200:
                body.append("  float lerp = clamp((base.a - color.a) * fsize.z, 0.0, 1.0);")
                body.append("  fcolor = mix(base, scolor, lerp) * base.a;")
                knock = "base * (1.0 - lerp) * base.a"
            elif base_code == 0xa480:
                body.append("  fcolor = (scolor * color.a + scolor2 * color.r) * (1.0 - base.a)"
                            " + base;")
                knock = "base"
            elif base_code == 0xa440:
                body.append("  fcolor = (scolor * color.a + scolor2 * color.r + "
                            "base * (1.0 - color.a - color.r)) * base.a;")
                knock = "base * (1.0 - color.a - color.r) * base.a"
            elif base_code == 0xa420:
                body.append("  fcolor = scolor * color.a + scolor2 * color.r + "
                            "base * (1.0 - color.a - color.r);")
            elif base_code == 0xa410:
                body.append("  fcolor = scolor * color.a + scolor2 * color.r;")
            else:
                raise ValueError(hex(code))
            if knockout:
                body.append("  fcolor -= %s;" % knock)
        body += COLOR_TRANSFORM[CXFORM_PREMULT]
        body += output_lines(self.out)
        return self.finish(uniforms, varyings, body, flags, CXFORM_PREMULT, high=True)

    def build_bitmap(self):
        code = self.code
        if code in (0xc000, 0xc001, 0xc002, 0xc004, 0xc005, 0xc006):
            # The byte arithmetic of the CPU loop, on whole numbers held in
            # floats (a quotient x / y of whole numbers is floor((x + 0.5) / y)):
            # b = the source alpha (times the alpha bitmap's alpha + 1, over
            # 256); code 0 writes the source colour at alpha b, code 1 (opaque
            # destination) the destination blended towards the source by
            # b / 255, code 2 (merge) the source at b over the destination as
            # premultiplied bytes blend, as the straight colour that stores so.
            three = code >= 0xc004
            uniforms = [Uniform("tex", "sampler", 3 if three else 2)]
            varyings = ["tc0", "tc1"] + (["tc2"] if three else [])
            body = ["  vec4 org = floor(texture2D(tex[0], tc0) * 255.0 + 0.5);",
                    "  vec4 src = floor(texture2D(tex[1], tc1) * 255.0 + 0.5);"]
            if three:
                body += ["  float mask = floor(texture2D(tex[2], tc2).a * 255.0 + 0.5);",
                         "  float b = floor((src.a * (mask + 1.0) + 0.5) / 256.0);"]
            else:
                body += ["  float b = src.a;"]
            body += ["  vec4 fcolor;"]
            if code & 3 == 0:
                body += ["  fcolor = b > 0.0 ? vec4(src.rgb, b) / 255.0 : vec4(0.0);"]
            elif code & 3 == 1:
                body += ["  fcolor.rgb = floor(org.rgb + (b / 255.0) * (src.rgb - org.rgb) + 0.5) / 255.0;",
                         "  fcolor.a = 1.0;"]
            else:
                body += ["  float outA = b + floor((org.a * (255.0 - b) + 0.5) / 255.0);",
                         "  vec3 sp = floor((src.rgb * b + 127.5) / 255.0);",
                         "  vec3 dp = floor((org.rgb * org.a + 127.5) / 255.0);",
                         "  vec3 p = min(sp + floor((dp * (255.0 - b) + 0.5) / 255.0), vec3(outA));",
                         "  vec3 c = p;",
                         "  if (outA < 255.0) {",
                         "    c = floor((p * 255.0 - 127.0 + outA - 0.5) / max(outA, 1.0));",
                         "    c = c * vec3(greaterThan(p * 255.0, vec3(127.0)));",
                         "  }",
                         "  fcolor = outA > 0.0 ? vec4(min(c, vec3(255.0)), outA) / 255.0 : vec4(0.0);"]
            return self.finish(uniforms, varyings, body, 0, 0, high=True)
        elif code == 0xe000:
            uniforms = [Uniform("cxmul", "mat4"), Uniform("cxmul1", "mat4"),
                        Uniform("tex", "sampler", 2)]
            varyings = ["tc0", "tc1"]
            body = ["  vec4 fcolor = texture2D(tex[0], tc0) * cxmul + "
                    "texture2D(tex[1], tc1) * cxmul1;"]
        elif code == 0x10000:
            uniforms = [Uniform("tex", "sampler", 2)]
            varyings = ["tc0", "tc1"]
            # Byte differences modulo 256: a negative one gains 256/255.
            # Equal colours of unequal alphas give white with the alpha
            # difference; any other pair (equal pixels too) the colour
            # difference, opaque.
            body = ["  vec4 diff = texture2D(tex[0], tc0) - texture2D(tex[1], tc1);",
                    "  vec4 wrapped = diff + "
                    "vec4(lessThan(diff, vec4(0.0))) * (256.0 / 255.0);",
                    "  vec4 fcolor;",
                    "  if (diff.r == 0.0 && diff.g == 0.0 && diff.b == 0.0 && diff.a != 0.0)",
                    "    fcolor = vec4(1.0, 1.0, 1.0, wrapped.a);",
                    "  else",
                    "    fcolor = vec4(wrapped.rgb, 1.0);"]
        elif code == 0xc003:
            # Colour divided by alpha: premultiplied pixels made straight.
            uniforms = [Uniform("tex", "sampler")]
            varyings = ["tc"]
            body = ["  vec4 fcolor = texture2D(tex, tc);",
                    "  fcolor.rgb = fcolor.a > 0.0 ? fcolor.rgb / fcolor.a : vec3(0.0);"]
        elif code == 0x12000:
            uniforms = [Uniform("srctex", "sampler"), Uniform("tex", "sampler")]
            varyings = ["tc"]
            body = ["  vec4 channels = texture2D(tex, tc);",
                    "  vec4 fcolor = texture2D(srctex, vec2(channels.r, 0.125))",
                    "              + texture2D(srctex, vec2(channels.g, 0.375))",
                    "              + texture2D(srctex, vec2(channels.b, 0.625))",
                    "              + texture2D(srctex, vec2(channels.a, 0.875));"]
        else:
            raise ValueError(hex(code))
        return self.finish(uniforms, varyings, body, 0, 0)


def fragment_stage_of(p):
    f = p.family
    kinds = {TEXTURE: "texture", TEXTURE_COORDS: "texture", VERTEX_COLOR: "vcolor",
             TWO_TEXTURES: "two", TEXTURE_VERTEX_COLOR: "tvc", SOLID: "solid",
             GLYPH_TEXT: "glyph", VIDEO_YUV: "video", VIDEO_YUVA: "videoa",
             COLOR_MATRIX: "cmatrix"}
    if p.special is not None:
        if p.code < 0xc000:
            return FragmentStage("filter", out=p.out, code=p.code)
        return FragmentStage("bitmap", code=p.code)
    return FragmentStage(kinds[f], p.cx, p.edge, p.out, p.batch)


def fragment_type_of(p):
    if p.special is not None:
        return p.code
    family = TEXTURE if p.family == TEXTURE_COORDS else p.family
    return family + p.cx + p.edge + p.out + p.batch


# Output

def c_string(text):
    out = []
    for line in text.split("\n")[:-1]:
        out.append('    "%s\\n"' % line.replace("\\", "\\\\").replace('"', '\\"'))
    return "\n".join(out)


def slot_init(s):
    return "{%d, %d, %d, 0, %d, %d, %d}" % (s["Register"], s["ShadowOffset"], s["Rows"], s["Size"],
                                           s["Kind"], s["BatchVectors"])


def main():
    programs = enumerate_programs()
    codes = [p.code for p in programs]
    assert len(codes) == 724 and len(set(codes)) == 724, "724 distinct codes"
    assert codes[0] == 0x1 and codes[1] == 0x2 and codes[2] == 0x41 and codes[3] == 0x21
    assert codes[72] == 0x9 and codes[144] == 0x3 and codes[723] == 0x12000

    texts = {}  # text -> number

    def text_number(text):
        if text not in texts:
            texts[text] = len(texts)
        return texts[text]

    vertex_stages, vertex_numbers = [], {}
    fragment_stages, fragment_numbers = [], {}
    pairs = {}
    for p in programs:
        vs = vertex_stage_of(p)
        if vs.key() not in vertex_numbers:
            text, slots, layout, flags, attributes = vs.build()
            vertex_stages.append((vertex_type_of(p, vs), flags, text_number(text), slots, layout,
                                  attributes, text))
            vertex_numbers[vs.key()] = len(vertex_stages)
        fs = fragment_stage_of(p)
        if fs.key() not in fragment_numbers:
            text, slots, layout, flags = fs.build()
            fragment_stages.append((fragment_type_of(p), flags, text_number(text), slots, layout,
                                    None, text))
            fragment_numbers[fs.key()] = len(fragment_stages)
        pairs[p.code] = (vertex_numbers[vs.key()], fragment_numbers[fs.key()])

    vertex_texts = {s[2] for s in vertex_stages}
    fragment_texts = {s[2] for s in fragment_stages}
    assert len(vertex_stages) == 171, len(vertex_stages)
    assert len(fragment_stages) == 364, len(fragment_stages)
    assert len(vertex_texts) == 134, len(vertex_texts)
    assert len(fragment_texts) == 148, len(fragment_texts)
    assert not vertex_texts & fragment_texts

    ends = [slot["ShadowOffset"] + slot["Size"] for stage in vertex_stages + fragment_stages
            for slot in stage[3] if slot["Register"] >= 0 and slot["Rows"] > 1]
    assert max(ends) == 1064, max(ends)

    out = ["// Generated by render/gl/gen_shader_tables.py; do not edit.", ""]
    for text, number in sorted(texts.items(), key=lambda t: t[1]):
        out.append("const char kShaderText%d[] =" % number)
        out.append(c_string(text) + ";")
        out.append("")
    out.append("const BatchSlot kNoBatchLayout[15] = {")
    out.append("    " + ", ".join(["{15, 255, 0}"] * 15) + "};")
    out.append("")
    for prefix, stages in (("Vertex", vertex_stages), ("Fragment", fragment_stages)):
        for n, (type_, flags, text, slots, layout, attributes, _) in enumerate(stages, 1):
            out.append("const UniformSlot k%sUniforms%d[15] = {" % (prefix, n))
            out.append("    " + ",\n    ".join(slot_init(s) for s in slots) + "};")
            batch = "kNoBatchLayout"
            if any(b != (15, 255, 0) for b in layout):
                batch = "k%sBatch%d" % (prefix, n)
                out.append("const BatchSlot %s[15] = {" % batch)
                out.append("    " + ", ".join("{%d, %d, %d}" % b for b in layout) + "};")
            if prefix == "Vertex":
                attrs = ", ".join('{"%s", 0x%x}' % a for a in attributes)
                out.append("const VertexStageDesc kVertexStage%d = {0x%x, 0, 0x%x, kShaderText%d, "
                           "kVertexUniforms%d, %s, %d, {%s}};" % (n, type_, flags, text, n, batch,
                                                                  len(attributes), attrs))
            else:
                out.append("const FragmentStageDesc kFragmentStage%d = {0x%x, 0, 0x%x, "
                           "kShaderText%d, kFragmentUniforms%d, %s};" % (n, type_, flags, text, n,
                                                                       batch))
            out.append("")
    out.append("const VertexStageDesc* const kVertexStages[%d] = {" % (len(vertex_stages) + 1))
    out.append("    nullptr,\n" + ",\n".join("    &kVertexStage%d" % n
                                             for n in range(1, len(vertex_stages) + 1)) + "};")
    out.append("")
    out.append("const FragmentStageDesc* const kFragmentStages[%d] = {" %
               (len(fragment_stages) + 1))
    out.append("    nullptr,\n" + ",\n".join("    &kFragmentStage%d" % n
                                             for n in range(1, len(fragment_stages) + 1)) + "};")
    out.append("")
    out.append("const UInt32 kTypeOfIndex[724] = {")
    for i in range(0, 724, 8):
        out.append("    " + ", ".join("0x%x" % c for c in codes[i:i + 8]) + ",")
    out.append("};")
    out.append("")
    ranked = sorted(range(724), key=lambda i: codes[i])
    out.append("// Program indices by code rank: row r of the stage pairs is rank r - 1.")
    out.append("const UInt16 kIndexOfRank[724] = {")
    for i in range(0, 724, 12):
        out.append("    " + ", ".join(str(x) for x in ranked[i:i + 12]) + ",")
    out.append("};")
    out.append("")
    out.append("const StagePair kStagePairs[725] = {")
    out.append("    {0, 0},")
    for i in ranked:
        out.append("    {%d, %d},  // 0x%x" % (pairs[codes[i]] + (codes[i],)))
    out.append("};")
    with open(sys.argv[1], "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
