"""Pieces the table generators share for writing C++ sources."""


def wrap(items, indent="    ", width=100):
    """The items, each followed by a comma, filled into lines of at most
    `width` columns that start with `indent`."""
    lines, line = [], indent
    for item in items:
        piece = item + ","
        if len(line) + len(piece) + 1 > width and line.strip():
            lines.append(line.rstrip())
            line = indent
        line += piece + " "
    if line.strip():
        lines.append(line.rstrip())
    return "\n".join(lines)
