#!/bin/sh
# SPDX-License-Identifier: MIT
# A stand-in for Yocto's update-rc.d, whose source is only in Yocto's own
# git: the links of an init script in /etc/rcN.d, as its postinst asks.
#   update-rc.d [-f] [-n] [-s] [-r ROOT] NAME remove
#   update-rc.d [-f] [-n] [-s] [-r ROOT] NAME defaults [NN]
#   update-rc.d [-f] [-n] [-s] [-r ROOT] NAME start|stop NN RUNLEVEL... . ...
root=
while [ $# -gt 0 ]; do
	case $1 in
	-r) root=$2; shift 2 ;;
	-f | -n | -s | -v) shift ;;
	*) break ;;
	esac
done
name=$1 action=$2
shift 2
etc=$root/etc
[ -f "$etc/init.d/$name" ] || [ "$action" = remove ] || { echo "update-rc.d: no $etc/init.d/$name" >&2; exit 1; }
link() { # S|K NN RUNLEVEL
	mkdir -p "$etc/rc$3.d"
	ln -sf "../init.d/$name" "$etc/rc$3.d/$1$2$name"
}
case $action in
remove) rm -f "$etc"/rc?.d/[SK]??"$name" ;;
defaults)
	nn=${1:-20}
	for l in 2 3 4 5; do link S "$nn" "$l"; done
	for l in 0 1 6; do link K "$nn" "$l"; done
	;;
start | stop)
	while [ $# -gt 0 ]; do
		kind=S
		[ "$action" = stop ] && kind=K
		nn=$1
		shift
		while [ $# -gt 0 ] && [ "$1" != . ]; do link "$kind" "$nn" "$1"; shift; done
		shift
		[ $# -gt 0 ] || break
		action=$1
		shift
	done
	;;
*) echo "update-rc.d: no action $action" >&2; exit 1 ;;
esac
