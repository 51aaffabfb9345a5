#!/usr/bin/python3
"""What a program built on Hamlib's Python binding sees of a rigctl-protocol
server (model 2, NET rigctl): opens it, tunes it, sets its mode, reads them
back and the S-meter, one "name value" line each.

    hamlib_binding_client.py HOST:PORT HZ MODE PASSBAND
"""
import sys

import Hamlib


def main():
    address, hz, mode, passband = sys.argv[1], float(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    Hamlib.rig_set_debug(Hamlib.RIG_DEBUG_NONE)
    rig = Hamlib.Rig(Hamlib.RIG_MODEL_NETRIGCTL)
    rig.set_conf("rig_pathname", address)
    rig.open()
    if rig.error_status != Hamlib.RIG_OK:
        print("open", rig.error_status)
        return 1
    rig.set_freq(Hamlib.RIG_VFO_CURR, hz)
    rig.set_mode(Hamlib.rig_parse_mode(mode), passband)
    print("frequency", int(rig.get_freq()))
    read_mode, read_passband = rig.get_mode()
    print("mode", Hamlib.rig_strrmode(read_mode), read_passband)
    print("strength", rig.get_level_i(Hamlib.RIG_LEVEL_STRENGTH))
    # The first of the receive ranges that dump_state gave at open.
    print("lowest", int(rig.state.rx_range_list.startf))
    print("highest", int(rig.state.rx_range_list.endf))
    rig.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
