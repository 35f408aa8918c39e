#!/usr/bin/env bash
# A softphone on this machine for trying Zoravox's SIP line: baresip on 127.0.0.1:5070 with an
# account, 5550100, that answers by itself, and the voice driver's SIP settings for reaching it
# (sonakern on 127.0.0.1:5062), written only when there are none yet. Run it in one terminal and
# `ZOR_LINE=sip make run` in another; call 5550100 from MAKE A CALL.
#
# The softphone speaks and hears through the sound card (ALSA) when the machine has one; without
# one, or with ZOR_SOFTPHONE_AUDIO=file, it sends an hour of quiet from a file and hears nothing.
# Its keypad keys are typed in this terminal during a call.
set -euo pipefail
umask 077
config="${XDG_CONFIG_HOME:-$HOME/.config}/zoravox"
phone="$config/softphone"
mkdir -p "$config" "$phone"
# Other ports, for a machine where these are taken.
port="${ZOR_SOFTPHONE_PORT:-5070}"
line_port="${ZOR_SIP_LINE_PORT:-5062}"

sip_conf="$config/sip.conf"
if [ -e "$sip_conf" ]; then
    echo "Keeping the SIP settings in $sip_conf."
else
    printf 'local_address = 127.0.0.1\nlocal_port = %s\ndomain = 127.0.0.1:%s\n' "$line_port" "$port" \
        >"$sip_conf"
    chmod 600 "$sip_conf"
    echo "Wrote the SIP settings for this softphone to $sip_conf."
fi

audio="${ZOR_SOFTPHONE_AUDIO:-}"
if [ -z "$audio" ]; then
    if [ -d /dev/snd ] && ls /dev/snd/pcm* >/dev/null 2>&1; then audio=alsa; else audio=file; fi
fi
case "$audio" in
    alsa)
        # ALSA's default device converts to the line's 8 kHz itself.
        modules="module alsa.so"
        sound='audio_player alsa,default
audio_source alsa,default
audio_alert alsa,default' ;;
    file)
        # Half an hour of quiet at 8 kHz (the source must offer 8 kHz: the sine generator does
        # not, and a file that ends ends the call).
        quiet="$phone/quiet.wav"
        if [ ! -s "$quiet" ]; then
            bytes=$((8000 * 2 * 1800))
            le32() {
                local n=$1
                printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((n & 255)) $((n >> 8 & 255)) \
                    $((n >> 16 & 255)) $((n >> 24 & 255)))"
            }
            {
                printf 'RIFF'; le32 $((bytes + 36)); printf 'WAVEfmt '
                # PCM, one channel, 8000 Hz, 16000 bytes a second, 2 a sample, 16 bits.
                printf '\020\000\000\000\001\000\001\000\100\037\000\000\200\076\000\000\002\000\020\000'
                printf 'data'; le32 "$bytes"
                head -c "$bytes" /dev/zero
            } >"$quiet"
        fi
        modules="module aufile.so"
        sound="audio_player aubridge,nowhere
audio_alert aubridge,nowhere
audio_source aufile,$quiet" ;;
    *) echo "ZOR_SOFTPHONE_AUDIO must be alsa or file, not $audio" >&2; exit 2 ;;
esac

cat >"$phone/config" <<CONF
poll_method epoll
sip_listen 127.0.0.1:$port
$sound
module_path /usr/lib/baresip/modules
module g711.so
module aubridge.so
$modules
module stdio.so
module_app account.so
module_app menu.so
CONF
echo '<sip:5550100@127.0.0.1>;regint=0;answermode=auto;audio_codecs=PCMU/8000/1,PCMA/8000/1' \
    >"$phone/accounts"

echo "The softphone answers 5550100 by itself (sound: $audio). Ctrl+C ends it; q as well."
# -n: the local address, or its audio would go to another interface and the call would end for
# want of audio.
exec baresip -f "$phone" -n 127.0.0.1
