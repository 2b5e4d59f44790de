"""Just enough SNMPv2c for the control API's tests: GetRequests out,
Responses and SNMPv2-Traps in. Independent of the agent's codec."""


def _length(n):
    if n < 0x80:
        return bytes([n])
    body = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(body)]) + body


def _tlv(tag, body):
    return bytes([tag]) + _length(len(body)) + body


def _integer(n):
    return _tlv(0x02, n.to_bytes(max(1, (n.bit_length() + 8) // 8), "big", signed=True))


def _oid(text):
    arcs = [int(a) for a in text.strip(".").split(".")]
    body = bytearray([arcs[0] * 40 + arcs[1]])
    for arc in arcs[2:]:
        chunk = [arc & 0x7F]
        arc >>= 7
        while arc:
            chunk.append(0x80 | (arc & 0x7F))
            arc >>= 7
        body.extend(reversed(chunk))
    return _tlv(0x06, bytes(body))


def get_request(request_id, community, oids):
    """An SNMPv2c GetRequest for `oids` (dotted text)."""
    bindings = b"".join(_tlv(0x30, _oid(o) + b"\x05\x00") for o in oids)
    pdu = _tlv(0xA0, _integer(request_id) + _integer(0) + _integer(0) + _tlv(0x30, bindings))
    return _tlv(0x30, _integer(1) + _tlv(0x04, community.encode()) + pdu)


def _read(data, at):
    tag = data[at]
    length = data[at + 1]
    at += 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[at:at + count], "big")
        at += count
    return tag, data[at:at + length], at + length


def _oid_text(body):
    first = body[0]
    arcs = [min(first // 40, 2), first - 40 * min(first // 40, 2)]
    value = 0
    for byte in body[1:]:
        value = value << 7 | (byte & 0x7F)
        if not byte & 0x80:
            arcs.append(value)
            value = 0
    return ".".join(str(a) for a in arcs)


def decode(message):
    """(pdu tag, request-id, error-status, [(oid, value tag, value)]) of a
    message; value is an int for the numeric tags, dotted text for an OID,
    bytes otherwise."""
    _, body, _ = _read(message, 0)
    _, _, at = _read(body, 0)          # version
    _, _, at = _read(body, at)         # community
    pdu_tag, pdu, _ = _read(body, at)
    _, request_id, at = _read(pdu, 0)
    _, status, at = _read(pdu, at)
    _, _, at = _read(pdu, at)          # error-index
    _, bindings, _ = _read(pdu, at)
    out = []
    at = 0
    while at < len(bindings):
        _, binding, at = _read(bindings, at)
        _, name, inner = _read(binding, 0)
        tag, value, _ = _read(binding, inner)
        if tag in (0x02, 0x41, 0x42, 0x43, 0x46):
            value = int.from_bytes(value, "big", signed=(tag == 0x02)) if value else 0
        elif tag == 0x06:
            value = _oid_text(value)
        out.append((_oid_text(name), tag, value))
    return (pdu_tag, int.from_bytes(request_id, "big", signed=True),
            int.from_bytes(status, "big"), out)
