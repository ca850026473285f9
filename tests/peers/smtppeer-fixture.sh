#!/usr/bin/env bash
# Starts or stops the SMTP stand-in (smtppeer.py) for the tests:
#   smtppeer-fixture.sh start|stop STATEDIR
# as httppeer-fixture.sh does its peer: the port in STATEDIR/port, the
# sessions in STATEDIR/log/.  The tests find it through EVANTOR_SMTP_STATE.
PEER_SCRIPT=smtppeer.py PEER_LOGS='*.smtp*' exec bash "$(dirname "$0")/httppeer-fixture.sh" "$@"
